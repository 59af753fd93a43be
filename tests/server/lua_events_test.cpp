// Game events: registration with on, dispatch by emit_event, the player table
// and the raisers.
#include <gtest/gtest.h>

#include <string>

#include "server/lua/events.h"
#include "tests/server/fixtures/lua_harness.h"

using namespace tovrik;
using tovrik::testing::LuaHarness;
using tovrik::testing::run_ok;
using tovrik::testing::run_error;

namespace {

// The braced arguments live in a temporary array that lasts until the end of the calling
// expression, so the span is valid only while emit_event runs. Nothing may keep it for later.
bool emit(LuaHarness& h, std::string_view event, std::initializer_list<lua::EventArg> args) {
  return lua::emit_event(h.runtime(), event, std::span<const lua::EventArg>(args.begin(), args.size()));
}

// The values are picked to show how numbers convert. The bank balance needs more than 32 bits,
// veh_model is above 2147483647 and would turn negative in a signed 32-bit integer, and cash is
// below zero. The coordinates and the heading are exact in binary, so Lua prints them back without
// rounding noise.
PlayerSession sample_player() {
  PlayerSession s;
  s.id = 7;
  s.player_uid = "0123456789abcdef0123456789abcdef";
  s.display_name = "Alice";
  s.role = "admin";
  s.cash = -5;
  s.bank = 1'000'000'000'000;
  s.xp = 12;
  s.level = 3;
  s.x = 1.5f;
  s.y = -2.25f;
  s.z = 30.0f;
  s.heading = 90.5f;
  s.in_vehicle = true;
  s.veh_model = 3078201489u;
  s.dead = false;
  s.logged_in = true;
  return s;
}

}  // namespace

TEST(LuaEvents, OnChecksItsArguments) {
  LuaHarness h;
  const tovrik::testing::ChunkCase cases[] = {
      {"on('tick', nil)", "bad argument #2"},
      {"on('tick', {})", "bad argument #2"},
      {"on('tick')", "bad argument #2"},
      {"on(nil, function() end)", "bad argument #1"},
      {"on({}, function() end)", "bad argument #1"},
      {"on('neverRaised', function() end)", ""},
      {"on(12, function() end) assert(type(__tovrik_handlers['12']) == 'table')", ""},
  };
  tovrik::testing::expect_chunks(h, cases);

  // The five refused calls must leave no trace: on checks its arguments before it creates the list
  // for an event, so tick still has no entry here.
  EXPECT_EQ(run_ok(h, "return __tovrik_handlers.tick"), "nil");
}

// Only the first return value counts, and only the boolean false. Thus "return false, 1" gives
// false, while "return true, false", the string 'false', 0 and nil all leave the result true.
TEST(LuaEvents, ResultIsFalseOnlyWhenAHandlerReturnsFalse) {
  struct Case {
    const char* returns;
    bool relayed;
  } cases[] = {
      {"", true},       {"return nil", true}, {"return 0", true},      {"return 'false'", true},
      {"return true", true}, {"return false", false}, {"return false, 1", false},
      {"return true, false", true},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps handlers from piling up. With a shared one, the handler of
    // the "return false" case would still be registered and would turn the last case false as
    // well.
    LuaHarness h;
    run_ok(h, std::string("on('chatMessage', function() ") + c.returns + " end)");
    EXPECT_EQ(emit(h, "chatMessage", {std::string_view("hi")}), c.relayed) << c.returns;
  }
  // A false does not stop the dispatch.
  LuaHarness h;
  run_ok(h, "ran = 0 on('chatMessage', function() ran = ran + 1 return false end) "
            "on('chatMessage', function() ran = ran + 1 return true end)");
  // The second handler returns true after the first returned false, so a later true does not undo
  // an earlier false.
  EXPECT_FALSE(emit(h, "chatMessage", {std::string_view("hi")}));
  EXPECT_EQ(run_ok(h, "return ran"), "2");
  // No handler at all.
  EXPECT_TRUE(emit(h, "playerDeath", {}));
}

TEST(LuaEvents, FailingHandlersAreLoggedAndTheOthersRun) {
  LuaHarness h;
  run_ok(h, R"(
    ran = 0
    on('tick', function() error('broken handler') end)
    on('tick', function(dt) ran = ran + dt end)
    on('tick', function() error(setmetatable({}, {__tostring = function() return 'table error' end})) end)
    on('tick', function() error({}) end))");
  // The second round shows that a handler which raised an error stays registered and keeps its
  // number.
  for (int round = 1; round <= 2; ++round) {
    h.clear_history();
    // A handler that fails has not returned false, so the event still counts as relayed.
    EXPECT_TRUE(emit(h, "tick", {1.5}));
    const auto lines = h.history_matching("[lua] error in on('tick') handler #");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("[lua] error in on('tick') handler #1: test:3: broken handler", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("stack traceback:"), std::string::npos);
    // An error object that is a table is turned into text through its __tostring. Number 2 is
    // absent from the log because that handler succeeds.
    EXPECT_EQ(lines[1].rfind("[lua] error in on('tick') handler #3: table error", 0), 0u) << lines[1];
    // A table without __tostring has no text of its own, so the message names its type instead.
    EXPECT_EQ(lines[2].rfind("[lua] error in on('tick') handler #4: (error object is a table value)", 0),
              0u)
        << lines[2];
  }
  // The healthy handler adds 1.5 in each of the two rounds. The sum is a float, hence "3.0" and
  // not "3".
  EXPECT_EQ(run_ok(h, "return ran"), "3.0");
}

TEST(LuaEvents, HandlerListIsReadRawAndOnce) {
  LuaHarness h;
  // A number stored as entry 1 is skipped, but still counts in the numbering.
  run_ok(h, R"(
    __tovrik_handlers.tick = {5}
    on('tick', function() error('second') end)
    -- A handler that registers another: the new one first runs at the next raise.
    calls = {}
    on('playerDeath', function()
      calls[#calls + 1] = 'first'
      on('playerDeath', function() calls[#calls + 1] = 'added' end)
    end)
    -- A non-table entry is replaced by a fresh list.
    __tovrik_handlers.playerMove = 5
    on('playerMove', function() moved = true end))");
  h.clear_history();
  emit(h, "tick", {1.0});
  const auto lines = h.history_matching("[lua] error in on('tick')");
  // The stored 5 is passed over without a log line of its own, so the one line comes from the
  // function in entry 2.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[lua] error in on('tick') handler #2: ", 0), 0u) << lines[0];

  // The list grows from one entry to two during this raise, yet only the entry present at its
  // start is called. The next raise runs both, which adds "first" and "added" to the earlier
  // "first".
  emit(h, "playerDeath", {});
  EXPECT_EQ(run_ok(h, "return table.concat(calls, ',')"), "first");
  emit(h, "playerDeath", {});
  EXPECT_EQ(run_ok(h, "return table.concat(calls, ',')"), "first,first,added");

  // The count of 1 shows that on threw the stored 5 away and began a list with the new handler as
  // its first entry.
  emit(h, "playerMove", {});
  EXPECT_EQ(run_ok(h, "return #__tovrik_handlers.playerMove .. tostring(moved)"), "1true");
}

TEST(LuaEvents, BrokenBookkeepingNeverReachesTheServer) {
  LuaHarness h;
  run_ok(h, "on('tick', function() end)");
  // The handlers table replaced by a number: raises call nothing, on refuses.
  run_ok(h, "__tovrik_handlers = 5");
  // Without a usable table there is no handler to return false, so the result is the same as for
  // an event nobody listens to.
  EXPECT_TRUE(emit(h, "tick", {1.0}));
  // Registration has to fail loudly where a raise stays quiet, because the script would otherwise
  // believe its handler was stored. The message names the table that was overwritten.
  EXPECT_NE(h.run("on('tick', function() end)").error().display().find("__tovrik_handlers"),
            std::string::npos);
  // Gone entirely, with a global lookup that raises or runs away.
  run_ok(h, "__tovrik_handlers = nil setmetatable(_G, {__index = function() while true do end end})");
  h.clear_history();
  // An ordinary global read would find nil, enter the endless __index function and end in an
  // instruction limit error. The raise must therefore read the global raw, and the empty history
  // below shows that no script code ran.
  EXPECT_TRUE(emit(h, "tick", {1.0}));
  EXPECT_TRUE(h.history_matching("[lua]").empty());
}

TEST(LuaEvents, PlayerTableHasTheFifteenKeys) {
  LuaHarness h;
  run_ok(h, R"(
    on('playerJoin', function(p, is_new)
      local keys = {}
      for k, v in pairs(p) do keys[#keys + 1] = k .. '=' .. (math.type(v) or type(v)) end
      table.sort(keys)
      seen = table.concat(keys, ' ')
      seen_new = is_new
      p.name = 'changed by the first handler'
    end)
    on('playerJoin', function(p) second_saw = p.name end))");
  const PlayerSession player = sample_player();
  lua::emit_player_join(h.runtime(), player, true);
  // math.type tells integer from float and gives nil for anything else, where type takes over. The
  // keys are sorted because pairs has no fixed order.
  EXPECT_EQ(run_ok(h, "return seen"),
            "bank=integer cash=integer dead=boolean heading=float id=integer in_vehicle=boolean "
            "level=integer name=string role=string uid=string veh_model=integer x=float xp=integer "
            "y=float z=float");
  EXPECT_EQ(run_ok(h, "return tostring(seen_new)"), "true");
  // One raise builds one player table and hands it to its handlers in turn, so a change made by
  // the first is visible to the second.
  EXPECT_EQ(run_ok(h, "return second_saw"), "changed by the first handler");

  run_ok(h, R"(
    on('vehicleEnter', function(p, model)
      got = table.concat({p.id, p.uid, p.name, p.role, p.cash, p.bank, p.xp, p.level, p.x, p.y, p.z,
                          p.heading, tostring(p.in_vehicle), p.veh_model, tostring(p.dead), model}, '|')
    end))");
  // This raise must show "Alice" again: the handler above renamed only the table of its own raise,
  // not the session.
  lua::emit_vehicle_enter(h.runtime(), player, player.veh_model);
  EXPECT_EQ(run_ok(h, "return got"),
            "7|0123456789abcdef0123456789abcdef|Alice|admin|-5|1000000000000|12|3|1.5|-2.25|30.0|90.5|"
            "true|3078201489|false|3078201489");
}

TEST(LuaEvents, RaisersPassTheirArguments) {
  LuaHarness h;
  // The note function writes a player table as "player:" and its id. It walks up to t.n rather
  // than the length operator, so a nil argument would still show up in the log.
  run_ok(h, R"(
    log = {}
    local function note(...) local t = table.pack(...) for i = 1, t.n do t[i] = type(t[i]) == 'table' and 'player:' .. t[i].id or tostring(t[i]) end log[#log + 1] = table.concat(t, ',') end
    for _, e in ipairs({'playerJoin', 'playerMove', 'vehicleEnter', 'playerDeath', 'chatMessage', 'playerLeave', 'tick'}) do
      on(e, function(...) note(e, ...) end)
    end)");
  const PlayerSession player = sample_player();
  lua::emit_player_join(h.runtime(), player, false);
  lua::emit_player_move(h.runtime(), player);
  // The model 42 differs from the veh_model of the session, which proves that the handler gets the
  // argument and not the field.
  lua::emit_vehicle_enter(h.runtime(), player, 42);
  lua::emit_player_death(h.runtime(), player);
  EXPECT_TRUE(lua::emit_chat_message(h.runtime(), player, "hello there"));
  // This event and tick are raised through emit directly, with the session passed as a pointer
  // that becomes a player table.
  emit(h, "playerLeave", {&player, std::string_view("Left server")});
  emit(h, "tick", {1.25});
  EXPECT_EQ(run_ok(h, "return table.concat(log, ';')"),
            "playerJoin,player:7,false;playerMove,player:7;vehicleEnter,player:7,42;"
            "playerDeath,player:7;chatMessage,player:7,hello there;"
            "playerLeave,player:7,Left server;tick,1.25");
}
