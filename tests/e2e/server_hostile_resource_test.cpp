// A resource that does everything a script should not: loops forever, in a
// handler and inside a coroutine, allocates until nothing is left, nests
// coroutines without end, yields where it cannot, raises odd error values,
// and calls the API from its handlers over and over. The server must keep
// serving its players through all of it, and `reload` must bring the scripts
// back to a working state.
#include <gtest/gtest.h>

#include <thread>

#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

const TestResource kHostile{"hostile", R"(
hoard = {}

-- Every second, a loop that never ends: the instruction limit stops it.
on("tick", function(dt)
  while true do end
end)

-- The API from handlers: reads, queued actions, the database, and handlers
-- and commands registered from inside a handler.
on("playerJoin", function(p, new)
  local all = players.all()
  for i = 1, 200 do all = players.all() end
  players.notify(p.id, "Hostile", "you are player " .. #all)
  players.chat(p.id, "welcome " .. p.name)
  world.set_time(12, 30)
  db.set("hostile", p.uid, { joins = #all, name = p.name })
  on("playerMove", function(q)
    local again = players.get(q.id)
    db.set("moves", q.uid, { x = q.x, y = q.y })
  end)
  commands.register("joined" .. p.id, "made in a handler", function(q, args) players.chat(q.id, "made") end)
end)

local function fill()
  -- Allocates until the memory limit refuses, in smaller and smaller pieces,
  -- and keeps all of it.
  local size = 65536
  while size >= 16 do
    pcall(function()
      while true do hoard[#hoard + 1] = string.rep("x", size) end
    end)
    size = size // 4
  end
end

local function dive(n)
  local co = coroutine.wrap(function() return dive(n + 1) end)
  return co()
end

on("chatMessage", function(p, text)
  if text == "spin" then
    coroutine.wrap(function() while true do end end)()
  elseif text == "nest" then
    dive(1)
  elseif text == "yield" then
    coroutine.yield(1)
  elseif text == "oddity" then
    error(setmetatable({}, { __tostring = function() error("worse") end }))
  elseif text == "shout" then
    error(string.rep("!", 20000))
  elseif text == "swamp" then
    for i = 1, 100000 do players.notify(p.id, "swamp", tostring(i)) end
  elseif text == "hog" then
    fill()
    error("full")
  end
end)

commands.register("alive", "answers while it can", function(p, args)
  players.chat(p.id, "alive " .. #hoard)
end)
)"};

// The next chat line from the server that begins with one of `prefixes`.
std::optional<std::string> server_line(TestClient& c, std::vector<std::string> prefixes,
                                       std::chrono::milliseconds timeout = 3s) {
  auto got = c.receive_matching(
      [&](wire::ByteView d) {
        auto chat = tvcp::decode_chat_message(d);
        if (!chat) return false;
        for (const auto& p : prefixes)
          if (chat->text.rfind(p, 0) == 0) return true;
        return false;
      },
      timeout);
  if (!got) return std::nullopt;
  return tvcp::decode_chat_message(*got)->text;
}

// A's state reaches B: the relay still works.
bool state_reaches(TestClient& from, TestClient& to, float x) {
  from.send_state(make_state("Mover", {x, 200, 30}));
  return to
      .receive_matching(
          [&](wire::ByteView d) {
            auto s = tvcp::decode_player_state(d);
            return s && s->session_id == from.session_id() && s->position[0] == x;
          },
          3s)
      .has_value();
}

TEST(HostileResource, ServerKeepsServingAndReloadRecoversTheScripts) {
  TestServer server({.toml = {{"lua_memory_limit_mb", "8"}, {"max_players", "8"}}, .resources = {kHostile}});
  ASSERT_TRUE(server.started()) << server.startup_error();

  auto a = server.joined_client("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Alice");
  auto b = server.joined_client("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Bob");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(server_line(*a, {"welcome "}), "welcome Alice") << "the join handler did not reach the API";
  a->send_chat("/alive");
  EXPECT_EQ(server_line(*a, {"alive "}), "alive 0");
  EXPECT_TRUE(state_reaches(*a, *b, 100));

  // Each misdeed fails in its handler, is logged, and changes nothing for the players.
  struct Misdeed {
    std::string line;
    std::string logged;  // a part of the logged error
  } misdeeds[] = {
      {"spin", "instruction limit"},
      // The message (a position for every level, then "C stack overflow") can
      // be longer than a log line, which then ends before the overflow is named.
      {"nest", "[lua] error in on('chatMessage') handler #1"},
      {"yield", "yield"},
      {"oddity", "[lua] error in on('chatMessage') handler #1"},
      {"shout", "!!!!!!!!"},
      {"swamp", ""},
      {"hog", "[lua] error in on('chatMessage') handler #1"},
  };
  float x = 110;
  for (const auto& m : misdeeds) {
    a->send_chat(m.line);
    if (!m.logged.empty()) {
      auto logged = server.process().out().wait_for(
          [&](const std::string& l) {
            return l.rfind("[lua] error in on('chatMessage')", 0) == 0 && l.find(m.logged) != std::string::npos;
          },
          10s);
      EXPECT_TRUE(logged) << m.line << ": no log line with '" << m.logged << "'";
    }
    EXPECT_TRUE(answers_ping(server, static_cast<std::uint32_t>(x))) << "after " << m.line;
    EXPECT_TRUE(state_reaches(*a, *b, x += 10)) << "after " << m.line;
  }

  // Out of memory, the scripts are of no use, but players still come and go.
  a->discard_pending();
  a->send_chat("/alive");
  auto before = server_line(*a, {"alive ", "Command /alive failed", "Unknown command"});
  EXPECT_TRUE(before) << "no answer at all to a command";
  if (before) {
    EXPECT_NE(*before, "alive 0") << "the hoard is gone without a reload";
  }
  auto c = server.joined_client("0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Carol");
  EXPECT_TRUE(c) << "no admission with the scripts out of memory";
  EXPECT_TRUE(state_reaches(*b, *a, 300));

  // reload: a fresh state, the same resource, working again.
  server.console("reload");
  EXPECT_TRUE(server.process().out().wait_for(
      [](const std::string& l) { return l == "[reload] reloaded 1 Lua resource(s)."; }, 10s));
  a->discard_pending();
  a->send_chat("/alive");
  EXPECT_EQ(server_line(*a, {"alive "}), "alive 0");
  auto d = server.joined_client("0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d", "Dave");
  ASSERT_TRUE(d);
  EXPECT_EQ(server_line(*d, {"welcome "}), "welcome Dave");
  EXPECT_TRUE(state_reaches(*d, *a, 400));

  // Meanwhile the tick handler has looped away its budget every second, and
  // the players kept hearing each other throughout.
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  for (float at = 500; std::chrono::steady_clock::now() < until; at += 1) {
    ASSERT_TRUE(state_reaches(*a, *d, at));
    std::this_thread::sleep_for(100ms);
  }
  const int ticks_stopped = server.process().out().count([](const std::string& l) {
    return l.rfind("[lua] error in on('tick') handler #1:", 0) == 0 && l.find("instruction limit") != std::string::npos;
  });
  EXPECT_GE(ticks_stopped, 2);

  auto stopped = server.stop(15s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, exited_with(0)) << describe(*stopped);
  EXPECT_EQ(sanitizer_reports(server.process()), std::vector<std::string>{});
}

// Handlers that spend their whole budget on API calls with large arguments:
// joaat on 200 KB, notices, kicks and chat lines of 30 MB, the key/value
// store with a table of 20,000 numbers. Each raise ends with its budget: a
// Ping sent right behind the chat line that starts it is answered at once
// (before, such a raise held the worker for half a minute and more).
TEST(HostileResource, LargeArgumentsCannotHoldTheWorker) {
  const std::string script = R"(
local big, list
local function attack(p, line)
  big = big or string.rep('y', 30 * 1024 * 1024)
  if not list then list = {} for i = 1, 20000 do list[i] = i end end
  if line == 'joaat' then
    local s = string.rep('a', 200000)
    while true do joaat(s) end
  elseif line == 'notify' then
    while true do pcall(players.notify, p.id, big, big) end
  elseif line == 'kick' then
    while true do pcall(players.kick, 999, big) end
  elseif line == 'broadcast' then
    while true do pcall(players.broadcast, big) end
  elseif line == 'dbset' then
    while true do pcall(db.set, 'hold', 'k', list) end
  end
end
for i = 1, 5 do on('chatMessage', attack) end
)";
  TestServer server({.toml = {{"lua_memory_limit_mb", "128"}}, .resources = {{"holder", script}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto a = server.joined_client("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Alice");
  auto b = server.joined_client("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Bob");
  ASSERT_TRUE(a && b);
  std::uint32_t nonce = 1;
  for (const char* attack : {"joaat", "notify", "kick", "broadcast", "dbset"}) {
    for (int round = 0; round < 2; ++round) {
      a->send_chat(attack);
      EXPECT_TRUE(answers_ping(server, nonce++, 5s)) << attack << ": the worker was held";
    }
    // What the handlers queued has gone out by now; the relay works on.
    a->discard_pending();
    b->discard_pending();
    EXPECT_TRUE(state_reaches(*b, *a, static_cast<float>(100 + nonce))) << attack;
  }
  auto stopped = server.stop(15s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, exited_with(0)) << describe(*stopped);
  EXPECT_EQ(sanitizer_reports(server.process()), std::vector<std::string>{});
}

// An error handler that never returns, given to xpcall in the entry script
// and in a tick handler: the server starts, relays, answers the console and
// stops as usual.
TEST(HostileResource, LoopingErrorHandlersCannotHoldTheWorker) {
  const std::string forever =
      "xpcall(function() while true do end end, function() while true do end end)\n";
  TestServer server({.toml = {{"lua_memory_limit_mb", "8"}},
                     .resources = {{"looper", forever + "on('tick', function() " + forever + " end)\n"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto a = server.joined_client("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Alice");
  auto b = server.joined_client("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Bob");
  ASSERT_TRUE(a && b);
  std::this_thread::sleep_for(1500ms);  // a tick or more
  EXPECT_TRUE(state_reaches(*a, *b, 100));
  server.console("status");
  EXPECT_TRUE(server.process().out().wait_for([](const std::string& l) { return l.rfind("[status] ", 0) == 0; },
                                              5s));
  auto stopped = server.stop(10s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, exited_with(0)) << describe(*stopped);
}

}  // namespace
}  // namespace tovrik::testing
