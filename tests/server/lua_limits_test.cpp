// The instruction and memory limits hold whatever a script does: inside the
// message handler of xpcall, across many short coroutines, over all the
// handlers of one event, and through the texts that scripts hand to the server.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "proto/text.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "server/log.h"
#include "server/lua/commands.h"
#include "server/lua/events.h"
#include "server/lua/resources.h"
#include "server/lua/runtime.h"
#include "tests/server/fixtures/db_fixture.h"
#include "tests/server/fixtures/lua_harness.h"
#include "tests/support/unit/deadline.h"

using namespace tovrik;
using namespace std::chrono_literals;
using tovrik::testing::Deadline;
using tovrik::testing::exec_sql;
using tovrik::testing::LuaHarness;
using tovrik::testing::run_error;
using tovrik::testing::run_ok;

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

void tick(LuaHarness& h) {
  const lua::EventArg args[] = {1.0};
  lua::emit_event(h.runtime(), "tick", args);
}

}  // namespace

TEST(LuaLimits, MessageHandlersOfXpcallRunUnderTheLimit) {
  const Deadline deadline(20s, "a message handler of xpcall was not stopped");
  const char* bodies[] = {
      // The handler runs where the limit was raised.
      "while true do xpcall(function() while true do end end, function() while true do end end) end",
      // The handler of an ordinary error loops, then meets the limit itself.
      "while true do xpcall(error, function() while true do end end) end",
      // The handler catches the limit error again and again.
      "while true do xpcall(function() while true do end end, "
      "function(e) while true do pcall(function() while true do end end) end end) end",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    LuaHarness h(10000, 4);
    run_ok(h, std::string("after = 0 on('tick', function() ") + body +
                  " end) on('tick', function() after = after + 1 end)");
    tick(h);
    const auto lines = h.history_matching("[lua] error in on('tick') handler #1: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(contains(lines[0], "Lua instruction limit (10000) exceeded")) << lines[0];
    EXPECT_EQ(run_ok(h, "return after"), "1");
    // A handler that does its job still gets to run.
    EXPECT_EQ(run_ok(h, "return select(2, xpcall(error, function(e) return 'handled ' .. e end, 'oops'))"),
              "handled oops");
    // And a coroutine may still yield inside xpcall.
    EXPECT_EQ(run_ok(h, "local co = coroutine.wrap(function() return select(2, xpcall(function() "
                        "coroutine.yield(1) return 'resumed' end, error)) end) co() return co()"),
              "resumed");
  }

  // The same in an entry script: loading ends, with the error logged.
  LuaHarness h(10000, 4);
  h.write_resource("looper", "name = \"looper\"\n",
                   "xpcall(function() while true do end end, function() while true do end end)");
  auto loaded = lua::load_resources(h.runtime());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_FALSE(h.history_matching("instruction limit").empty());
}

TEST(LuaLimits, ShortCoroutinesShareTheCallsBudget) {
  const Deadline deadline(20s, "coroutines ran past the limit");
  // Each coroutine runs about 1,900 instructions, less than one hook step of
  // the main thread; 20,000 of them would be 38 million instructions.
  struct Case {
    const char* name;
    const char* start;
  } cases[] = {
      {"wrap", "coroutine.wrap(work)()"},
      {"create and resume", "coroutine.resume(coroutine.create(work))"},
      {"two levels", "coroutine.wrap(function() coroutine.wrap(work)() end)()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LuaHarness h(10000, 16);
    run_ok(h, std::string("done = 0 "
                          "function work() local x = 0 for j = 1, 950 do x = x + j end done = done + 1 end "
                          "on('tick', function() for i = 1, 20000 do ") +
                  c.start + " end end)");
    tick(h);
    EXPECT_FALSE(h.history_matching("instruction limit").empty());
    const int done = std::stoi(run_ok(h, "return done"));
    EXPECT_LE(done * 1900, 2 * 10000) << done << " coroutines finished";
  }

  // A coroutine that yields many times within one call is counted as it goes
  // and works as before.
  LuaHarness h(250000, 16);
  EXPECT_EQ(run_ok(h, R"(
    local gen = coroutine.wrap(function() for i = 1, 1000 do coroutine.yield(i) end end)
    local sum = 0
    for i = 1, 1000 do sum = sum + gen() end
    return sum)"),
            "500500");
}

TEST(LuaLimits, OneEventHasOneBudgetOverAllItsHandlers) {
  const Deadline deadline(20s, "an event ran past its budget");
  // Two hundred handlers that each loop to the limit.
  LuaHarness h(10000, 16);
  run_ok(h, "for i = 1, 200 do on('tick', function() while true do end end) end");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    h.clear_history();
    tick(h);
    const std::size_t stopped = h.history_matching("[lua] error in on('tick') handler #").size();
    EXPECT_GE(stopped, 1u);
    EXPECT_LE(stopped, lua::kEventBudgetLimits + 1);
    const auto skipped = h.history_matching("[lua] on('tick'): handlers #");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(contains(skipped[0], " to #200 not run, the event used up its instruction budget (40000)"))
        << skipped[0];
  }

  // Handlers that register two more each time they run (so each raise would
  // run three times as many as the last): each raise runs only the handlers
  // registered before it, and never more than its budget allows.
  LuaHarness g(10000, 16);
  run_ok(g, "runs = 0 local function f() runs = runs + 1 on('tick', f) on('tick', f) end on('tick', f)");
  const int most = static_cast<int>(4 * 10000 / lua::kHandlerStartInstructions) + 1;
  int expected = 1;
  for (int round = 1; round <= 16; ++round) {
    SCOPED_TRACE(round);
    run_ok(g, "runs = 0");
    tick(g);
    const int runs = std::stoi(run_ok(g, "return runs"));
    EXPECT_LE(runs, std::min(expected, most));
    if (expected <= most / 2) {
      EXPECT_EQ(runs, expected);
    }
    expected *= 3;
  }
}

// A handler list whose raw length is 2^61 (a few dozen entries inserted from
// the top down make that its border): the raise looks at entries only while
// its budget lasts, skipped ones counted, and then names what it left.
TEST(LuaLimits, AHandlerListOfAnyLengthEndsWithTheEventsBudget) {
  const Deadline deadline(20s, "a raise looped over a crafted handler list");
  LuaHarness h(10000, 16);
  EXPECT_EQ(run_ok(h, R"(
    local t = {}
    for k = 61, 0, -1 do t[1 << k] = 'no function' end
    t[1] = function() ran = (ran or 0) + 1 end
    t[1 << 61] = function() far = true end
    __tovrik_handlers.tick = t
    return math.tointeger(rawlen(t)))"),
            "2305843009213693952");
  for (int round = 1; round <= 2; ++round) {
    h.clear_history();
    tick(h);
    const auto left = h.history_matching("[lua] on('tick'): handlers #");
    ASSERT_EQ(left.size(), 1u);
    // 100 for the one handler's start, one for each entry skipped after it.
    const std::uint64_t first_left = 4 * 10000 - lua::kHandlerStartInstructions + 3;
    EXPECT_TRUE(contains(left[0], cat("handlers #", first_left, " to #2305843009213693952 not run")))
        << left[0];
  }
  EXPECT_EQ(run_ok(h, "return ran, far"), "2, nil");
}

TEST(LuaLimits, TextsHandedToTheServerAreCutAndTheQueueIsBounded) {
  LuaHarness h(250000, 8);
  // Texts of about a megabyte each, ending in two-byte characters.
  run_ok(h, R"(
    local big = string.rep('x', 999999) .. string.rep('é', 1000)
    for i = 1, 8 do
      players.notify(1, big, big)
      players.chat(1, big)
      players.broadcast(big)
      players.kick(2, big)
      players.ban(3, big)
    end)");
  std::size_t queued = 0;
  {
    std::lock_guard lock(h.state()->mutex);
    auto& actions = h.state()->state.script_actions;
    queued = actions.size();
    for (const ScriptAction& a : actions) {
      std::visit(
          [](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, Notify>) {
              EXPECT_LE(action.title.size(), tvcp::kNoticeTitleMax);
              EXPECT_LE(action.text.size(), tvcp::kNoticeTextMax);
              EXPECT_TRUE(text::is_valid_utf8(action.title) && text::is_valid_utf8(action.text));
            } else if constexpr (std::is_same_v<A, Chat>) {
              EXPECT_LE(action.text.size(), tvcp::kMaxChatTextLen);
            } else if constexpr (std::is_same_v<A, KickPlayer> || std::is_same_v<A, BanPlayer>) {
              EXPECT_LE(action.reason.size(), tvcp::kNoticeTextMax);
              EXPECT_TRUE(text::is_valid_utf8(action.reason));
            }
          },
          a);
    }
    actions.clear();
  }
  EXPECT_EQ(queued, 40u);

  // The queue takes so many actions and then refuses, also for calls that
  // would change the world first.
  EXPECT_TRUE(contains(run_error(h, "for i = 1, 5000 do players.notify(1, 't', 'x') end"),
                       "script action queue is full (1024 actions)"));
  EXPECT_TRUE(contains(run_error(h, "world.set_time(5, 30)"), "script action queue is full"));
  std::lock_guard lock(h.state()->mutex);
  EXPECT_EQ(h.state()->state.script_actions.size(), kMaxQueuedScriptActions);
  EXPECT_EQ(h.state()->state.hour, 255) << "the world changed without its update";
}

// API calls count the work they do on what a script hands them and gets
// back, so a loop of calls with large arguments meets the limit after a few
// calls instead of holding the worker for minutes (joaat on 200 KB in a loop
// held it 31 s per event; notices of 30 MB 58 s). Each case loops on one
// call until the limit stops it and must have made at most `most` calls;
// texts with a cap are cut before anything reads them, so those calls stay
// cheap however long the text (at least `least` calls).
TEST(LuaLimits, ApiCallsCountTheWorkOfTheirArgumentsAndResults) {
  const Deadline deadline(60s, "a loop of API calls with large arguments was not stopped");
  struct Case {
    const char* name;
    const char* setup;
    const char* call;
    int most;
    int least;
  } cases[] = {
      {"joaat on 200 KB", "s = string.rep('a', 200000)", "joaat(s)", 3, 1},
      {"joaat on 200 KB of white space", "s = string.rep(' ', 200000)", "joaat(s)", 3, 1},
      {"a 1 MiB uid", "s = string.rep('u', 1 << 20)", "pcall(inventory.count, s, 'item')", 1, 1},
      {"a 1 MiB namespace", "s = string.rep('n', 1 << 20)", "pcall(db.get, s, 'k')", 1, 1},
      {"a weather name behind 1 MiB of blanks", "s = string.rep(' ', 1 << 20) .. 'rain'",
       "pcall(world.set_weather, s)", 1, 1},
      {"a model name behind 1 MiB of blanks", "s = string.rep(' ', 1 << 20) .. 'adder'",
       "pcall(vehicles.spawn, 1, s)", 1, 1},
      {"db.set of 20,000 numbers", "t = {} for i = 1, 20000 do t[i] = i end", "pcall(db.set, 'ns', 'k', t)", 1, 1},
      {"db.get of 20,000 numbers", "", "pcall(db.get, 'ns', 'big')", 1, 1},
      {"small database calls", "", "db.set('ns', 'n', i)", 250000 / 3000, 10},
      {"commands.list with long help texts",
       "for i = 1, 100 do __tovrik_commands['c' .. i] = {name = 'c' .. i, help = string.rep('h', 10000)} end",
       "commands.list()", 1, 1},
      {"load of 1 MiB", "s = string.rep('-', 1 << 20)", "load(s)", 1, 1},
      {"load through a reader", "s = string.rep('-', 1 << 20)",
       "local once = s load(function() local piece = once once = nil return piece end)", 1, 1},
      // Cut to 48 and 160 bytes before anything reads them: 30 MiB texts are
      // as cheap as short ones, and what lies past the cut is never checked.
      {"notices with 30 MiB texts", "s = string.rep('y', 30 << 20) .. '\xff'", "pcall(players.notify, 1, s, s)",
       250000, 1000},
      {"kicks with 30 MiB reasons", "s = string.rep('y', 30 << 20) .. '\xff'", "pcall(players.kick, 99, s)", 250000,
       1000},
      {"chat lines of 30 MiB", "s = string.rep('y', 30 << 20) .. '\xff'", "pcall(players.broadcast, s)", 250000,
       1000},
  };
  LuaHarness h(250000, 256);
  // Stored by a script with a larger budget.
  std::string numbers = "[1";
  for (int i = 2; i <= 20000; ++i) numbers += cat(",", i);
  numbers += "]";
  ASSERT_NO_FATAL_FAILURE(exec_sql(
      h.raw_db(),
      cat("INSERT INTO server_kv (namespace, key, value_json, updated_at) VALUES ('ns', 'big', '", numbers, "', 0)")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_ok(h, c.setup);
    const std::string loop = cat("calls = 0 while true do calls = calls + 1 ", c.call, " end");
    EXPECT_TRUE(contains(run_error(h, loop), "instruction limit"));
    const int calls = std::stoi(run_ok(h, "return calls"));
    EXPECT_LE(calls, c.most);
    EXPECT_GE(calls, c.least);
    h.take_actions();
  }
  // What the cut texts queued: the first bytes only.
  run_ok(h, "s = string.rep('y', 30 << 20) .. '\xff' players.notify(1, s, s)");
  const std::vector<ScriptAction> actions = h.take_actions();
  ASSERT_EQ(actions.size(), 1u);
  const auto* notice = std::get_if<Notify>(&actions[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, std::string(tvcp::kNoticeTitleMax, 'y'));
  EXPECT_EQ(notice->text, std::string(tvcp::kNoticeTextMax, 'y'));
}

TEST(LuaLimits, LogLinesAreBounded) {
  LuaHarness h(250000, 8);
  const std::size_t most = kMaxLogLineBytes + kLogLineCutMarker.size();
  run_ok(h, "server.log(string.rep('x', 1000000))");
  run_ok(h, "on('tick', function() error(string.rep('!', 1000000)) end)");
  tick(h);
  const auto lines = h.history();
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), most);
    EXPECT_TRUE(line.ends_with(kLogLineCutMarker)) << line.substr(0, 60);
  }
  EXPECT_TRUE(lines[0].starts_with("[lua] xxxx"));

  ::testing::internal::CaptureStdout();
  run_ok(h, "print(string.rep('y', 1000000), 'z') print('short', 1, true)");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::size_t end = printed.find('\n');
  ASSERT_NE(end, std::string::npos);
  EXPECT_LE(end, most);
  EXPECT_TRUE(printed.substr(0, end).ends_with(kLogLineCutMarker));
  EXPECT_EQ(printed.substr(end + 1), "short\t1\ttrue\n");
}

TEST(LuaLimits, TheStateStaysUsableAfterAMemoryLimitFailure) {
  LuaHarness h(250000, 8);
  run_ok(h, R"(
    commands.register('hoard', 'fills memory', function()
      local kept = {}
      while true do kept[#kept + 1] = string.rep('x', 1024 * 1024) end
    end)
    commands.register('big', 'one large string', function() last = #string.rep('y', 2 * 1024 * 1024) end))");
  PlayerSession player;
  player.id = 1;
  player.player_uid = "uid1";
  player.display_name = "P1";
  const std::vector<std::string> no_args;
  auto command = [&](std::string_view word) {
    h.clear_history();
    run_ok(h, "last = nil");
    EXPECT_TRUE(lua::run_script_command(h.runtime(), player, word, no_args));
    return run_ok(h, "return last");
  };

  EXPECT_EQ(command("big"), "2097152");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    command("hoard");
    const auto failed = h.history_matching("[lua] error in command '/hoard': ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(contains(failed[0], "not enough memory")) << failed[0];
    // What the failed call held is given back: the next command has the memory.
    EXPECT_EQ(command("big"), "2097152");
    EXPECT_TRUE(h.history_matching("[lua] error").empty()) << h.history().front();
  }
}
