// Script chat commands: commands.register, commands.list and the server's
// run_script_command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/lua/commands.h"
#include "tests/server/fixtures/lua_harness.h"

using namespace tovrik;
using tovrik::testing::LuaHarness;
using tovrik::testing::run_ok;
using tovrik::testing::run_error;

namespace {

// This session is not added to the harness. The tests pass it straight to the command runner,
// which takes its caller as an argument.
PlayerSession player(std::uint32_t id) {
  PlayerSession s;
  s.id = id;
  s.player_uid = std::string("uid").append(std::to_string(id));
  s.display_name = std::string("P").append(std::to_string(id));
  s.role = "player";
  return s;
}

// The result tells whether a command was found, not whether its handler succeeded.
bool command(LuaHarness& h, const PlayerSession& from, std::string_view word,
             std::vector<std::string> args = {}) {
  return lua::run_script_command(h.runtime(), from, word, args);
}

// Records every handler call and every command event in `calls`.
constexpr const char* kRecorder = R"(
  calls = {}
  local function record(kind, p, a, b)
    local list = type(a) == 'table' and a or b
    local name = type(a) == 'table' and b or a
    calls[#calls + 1] = kind .. ':' .. p.id .. ':' .. name .. ':' .. table.concat(list, '|')
  end
  on('command', function(p, name, args) record('event', p, name, args) end)
  function handler_for(kind) return function(p, args, name) record(kind, p, args, name) end end
)";

}  // namespace

// Each case pairs a chunk with the error text it should give, where an empty text means success.
// Names lose outer spaces and leading slashes and are lowercased. One that ends up empty is
// refused, and the help text cannot be left out.
TEST(LuaCommands, RegisterNormalisesAndChecksItsArguments) {
  LuaHarness h;
  const tovrik::testing::ChunkCase cases[] = {
      {"commands.register(' /Kick ', 'kick a player', function() end)", ""},
      {"commands.register('//Two', 'two slashes', function() end)", ""},
      {"commands.register(42, 7, function() end)", ""},
      {"commands.register('///', 'x', function() end)", "command name cannot be empty"},
      {"commands.register('  ', 'x', function() end)", "command name cannot be empty"},
      {"commands.register('help', function() end)", "bad argument #2"},
      {"commands.register('help', nil, function() end)", "bad argument #2"},
      {"commands.register('help', 'x', 'not a function')", "bad argument #3"},
      {"commands.register(nil, 'x', function() end)", "bad argument #1"},
  };
  tovrik::testing::expect_chunks(h, cases);

  // The registry is a global Lua table keyed by the normalised name. pairs() has no fixed order,
  // so the keys are sorted before comparing. The numbers 42 and 7 were stored as text, and the
  // refused registrations left no entry.
  EXPECT_EQ(run_ok(h, R"(
    local keys = {}
    for k, v in pairs(__tovrik_commands) do keys[#keys + 1] = k .. '=' .. v.name .. '/' .. v.help end
    table.sort(keys)
    return table.concat(keys, ' '))"),
            "42=42/7 kick=kick/kick a player two=two/two slashes");
}

TEST(LuaCommands, ListIsSortedByName) {
  LuaHarness h;
  EXPECT_EQ(run_ok(h, "return #commands.list()"), "0");
  // Registering a name again replaces the old entry, so 'a' is listed once with its later help.
  // The last line bypasses commands.register: such an entry is listed under its key, with an empty
  // help text.
  run_ok(h, R"(
    commands.register('B', 'bee', function() end)
    commands.register('a', 'first', function() end)
    commands.register('ab', 'prefix comes first', function() end)
    commands.register('a', 'replaced', function() end)
    __tovrik_commands.nohelp = {handler = function() end})");
  EXPECT_EQ(run_ok(h, R"(
    local rows = {}
    for i, row in ipairs(commands.list()) do rows[i] = row.name .. '=' .. row.help end
    return table.concat(rows, ' '))"),
            "a=replaced ab=prefix comes first b=bee nohelp=");
  // A malformed table makes the listing fail.
  for (const char* breakage : {"__tovrik_commands.bad = 5", "__tovrik_commands[true] = {}"}) {
    // Each breakage gets its own harness, since the first would otherwise make the second fail for
    // the wrong reason. One puts a number where an entry belongs, the other uses a key that is not
    // a string.
    LuaHarness h2;
    run_ok(h2, breakage);
    EXPECT_FALSE(h2.run("return commands.list()").ok()) << breakage;
  }
}

// The handler runs first and the command event second, both with the normalised name. An unknown
// word returns false but still raises the event. A word that normalises to nothing does neither.
TEST(LuaCommands, RunReachesTheHandlerThenRaisesTheEvent) {
  LuaHarness h;
  // Handlers receive the arguments before the name and the event receives them after it. The
  // recorder looks for the table among the two, so both are logged in the same form.
  run_ok(h, kRecorder);
  run_ok(h, "commands.register(' /Kick ', 'kick', handler_for('kick')) "
            "commands.register('foo', 'foo', handler_for('foo'))");
  const PlayerSession p = player(3);
  struct Case {
    const char* word;
    std::vector<std::string> args;
    bool found;
    const char* calls;
  } cases[] = {
      {"KICK", {"x"}, true, "kick:3:kick:x event:3:kick:x"},
      {"kick", {"x", "y"}, true, "kick:3:kick:x|y event:3:kick:x|y"},
      {"/foo", {}, true, "foo:3:foo: event:3:foo:"},
      {"Bar", {"bar", "baz"}, false, "event:3:bar:bar|baz"},
      {"", {}, false, ""},
      {"/", {}, false, ""},
      {"  ", {"x"}, false, ""},
  };
  for (const Case& c : cases) {
    // The record lives in the Lua state and would otherwise carry over from the previous case.
    run_ok(h, "calls = {}");
    EXPECT_EQ(command(h, p, c.word, c.args), c.found) << c.word;
    EXPECT_EQ(run_ok(h, "return table.concat(calls, ' ')"), c.calls) << c.word;
  }
  // Successful and unknown commands send nothing to the player by themselves; a reply is left to
  // the scripts.
  EXPECT_TRUE(h.take_actions().empty());
}

// Scripts can overwrite the registry, so the runner must cope with an entry that is no table, a
// handler that is no function, and a registry that is gone. Each counts as not found, and the
// event still runs.
TEST(LuaCommands, EntriesThatAreNotCommandsAreNotFound) {
  LuaHarness h;
  run_ok(h, kRecorder);
  for (const char* entry : {"__tovrik_commands.odd = 5", "__tovrik_commands.odd = {handler = 5}",
                            "__tovrik_commands = nil"}) {
    run_ok(h, entry);
    run_ok(h, "calls = {}");
    EXPECT_FALSE(command(h, player(1), "odd")) << entry;
    EXPECT_EQ(run_ok(h, "return table.concat(calls, ' ')"), "event:1:odd:") << entry;
  }
}

TEST(LuaCommands, FailingHandlerIsLoggedAndAnswered) {
  // The first argument is the instruction limit, small enough to stop the endless loop quickly.
  // The same number appears in the expected log text.
  LuaHarness h(10000, 64);
  run_ok(h, kRecorder);
  run_ok(h, R"(
    commands.register('boom', 'fails', function() error('handler broke') end)
    commands.register('spin', 'runs away', function() while true do end end))");
  struct Case {
    const char* word;
    const char* logged;
  } cases[] = {
      {"boom", "handler broke"},
      {"SPIN", "Lua instruction limit (10000) exceeded"},
  };
  for (const Case& c : cases) {
    // Without this, lines from an earlier case would stay in the history that the single-line
    // check searches.
    h.clear_history();
    run_ok(h, "calls = {}");
    // The command was found, so the result is true although its handler fails.
    EXPECT_TRUE(command(h, player(9), c.word, {"a"}));
    // Log and reply use the normalised name, so SPIN is reported as /spin.
    const std::string name = lua::normalize_command_name(c.word);
    const auto lines = h.history_matching("[lua] error in command '/" + name + "': ");
    ASSERT_EQ(lines.size(), 1u) << c.word;
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    // The event still runs, with a fresh budget.
    EXPECT_EQ(run_ok(h, "return table.concat(calls, ' ')"), "event:9:" + name + ":a");
    // The caller alone gets a reply, and it points to the server log without repeating the error
    // text.
    const std::vector<ScriptAction> actions = h.take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const Chat* reply = std::get_if<Chat>(&actions[0]);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->from_server, 1);
    EXPECT_EQ(reply->player_id, 9u);
    EXPECT_EQ(reply->sender_name, "Server");
    EXPECT_EQ(reply->text, "Command /" + name + " failed (see server log).");
  }
}

// Trimming covers Unicode spaces, here a no-break space and an ideographic one, but only ASCII
// letters are lowercased, so the capital accented letter stays. Spaces are trimmed before the
// slashes are removed, which is why "/ x" keeps its inner space.
TEST(LuaCommands, NormalisedNames) {
  struct Case {
    const char* word;
    const char* name;
  } cases[] = {{" /Kick ", "kick"}, {"//Foo", "foo"}, {"\xC2\xA0HELP\xE3\x80\x80", "help"},
               {"///", ""},        {"", ""},         {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
               {"/ x", " x"}};
  for (const Case& c : cases) EXPECT_EQ(lua::normalize_command_name(c.word), c.name) << c.word;
}
