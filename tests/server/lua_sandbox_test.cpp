// The sandboxed state: what scripts can and cannot reach, the instruction and
// memory limits, and the sandboxed base functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "server/lua/api/base.h"
#include "server/lua/events.h"
#include "server/lua/resources.h"
#include "server/lua/runtime.h"
#include "server/lua/sandbox.h"
#include "tests/server/fixtures/lua_harness.h"

using namespace tovrik;
using tovrik::testing::LuaHarness;
using tovrik::testing::run_ok;
using tovrik::testing::run_error;

namespace {

// An empty part is found in any text, so an expected message must be non-empty for a check through
// this to prove anything.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The script collects failures in a table instead of asserting, so one run names every check that
// failed. An empty joined string means all of them held.
TEST(LuaSandbox, SurfaceHasOnlyTheSafeLibraries) {
  LuaHarness h;
  const std::string problems = run_ok(h, R"(
    local problems = {}
    local function expect(ok, what) if not ok then problems[#problems + 1] = what end end
    expect(dofile == nil and loadfile == nil and io == nil and debug == nil, "file loaders, io, debug")
    expect(package.loadlib == nil and package.searchpath == nil, "package loaders")
    expect(package.path == "" and package.cpath == "", "package paths")
    expect(#package.searchers == 1, "searchers")
    expect(package.loaded.io == nil and package.loaded.os == nil and package.loaded.debug == nil,
           "closed libraries reachable through package.loaded")
    local keys = {}
    for k in pairs(os) do keys[#keys + 1] = k end
    table.sort(keys)
    expect(table.concat(keys, ",") == "clock,difftime,time", "os is " .. table.concat(keys, ","))
    for _, lib in ipairs({"coroutine", "table", "string", "utf8", "math", "package"}) do
      expect(type(_G[lib]) == "table", lib)
    end
    for _, fn in ipairs({"load", "joaat", "on", "print", "pcall", "setmetatable", "require"}) do
      expect(type(_G[fn]) == "function", fn)
    end
    expect(type(math.pow) == "function", "5.3 compatibility math")
    expect(type(__tovrik_handlers) == "table" and next(__tovrik_handlers) == nil, "handlers table")
    expect(type(__tovrik_commands) == "table" and next(__tovrik_commands) == nil, "commands table")
    expect(type(commands) == "table" and type(commands.register) == "function", "commands API")
    local ok, err = pcall(dofile, "x")
    expect(not ok and err:find("attempt to call a nil value"), "calling dofile")
    ok, err = pcall(function() return io.open("x") end)
    expect(not ok and err:find("attempt to index a nil value"), "indexing io")
    ok, err = pcall(require, "nothere")
    expect(not ok and err:find("module 'nothere' not found"), "require of a missing module")
    package.preload.mymod = function() return 42 end
    expect(require("mymod") == 42, "require from package.preload")
    return table.concat(problems, "; ")
  )");
  EXPECT_EQ(problems, "");
}

// What a resource's entry script finds in its globals is the sandbox's table
// of allowed globals, name for name, in the first state and in the one a
// reload builds.
TEST(LuaSandbox, ResourceSeesExactlyTheAllowedGlobals) {
  LuaHarness h;
  // The script's own variables are locals, so they do not show up in _G. The names are sorted
  // because pairs visits them in no fixed order.
  h.write_resource("globals", "", R"(
    local names = {}
    for name in pairs(_G) do names[#names + 1] = tostring(name) end
    table.sort(names)
    server.log("globals: " .. table.concat(names, " "))
  )");
  std::vector<std::string> allowed;
  for (const lua::SandboxGlobal& global : lua::kSandboxGlobals) allowed.emplace_back(global.name);
  std::sort(allowed.begin(), allowed.end());
  // There is no space after the colon because each name brings its own in front, which gives the
  // same text as the script's "globals: " followed by the joined names.
  std::string expected = "[lua] globals:";
  for (const std::string& name : allowed) expected += " " + name;

  ASSERT_TRUE(lua::load_resources(h.runtime()).ok());
  ASSERT_TRUE(lua::reload_lua_runtime(h.runtime()).ok());
  const std::vector<std::string> seen = h.history_matching("[lua] globals: ");
  // One load and one reload run the entry script once each, hence two lines in that order. The
  // count is an ASSERT since the next lines index both.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(seen[1], expected);
}

TEST(LuaSandbox, SetmetatableRefusesFinalizers) {
  LuaHarness h;
  // Lua runs finalizers with debug hooks switched off, so a limit counted by a hook could not stop
  // this loop once the collector called it. The metatable therefore has to be refused up front.
  EXPECT_TRUE(contains(run_error(h, "setmetatable({}, {__gc = function() while true do end end})"),
                       "__gc metamethods are disallowed in sandbox"));
  // The presence of the field counts, not its truth. Lua marks an object for finalization when
  // __gc is anything but nil, and a function could be stored there afterwards.
  EXPECT_TRUE(contains(run_error(h, "setmetatable({}, {__gc = false})"), "__gc"));
  // Everything else behaves as the base library's setmetatable.
  EXPECT_EQ(run_ok(h, R"(
    local t = {}
    assert(setmetatable(t, {__index = {a = 1}}) == t and t.a == 1)
    assert(setmetatable(t, nil) == t and getmetatable(t) == nil)
    setmetatable(t, {__metatable = "locked"})
    local ok, err = pcall(setmetatable, t, {})
    assert(not ok and err:find("cannot change a protected metatable"))
    ok, err = pcall(setmetatable, t, 5)
    assert(not ok and err:find("nil or table expected"))
    return "ok")"),
            "ok");
}

// Closing cos[1] runs its handler, which closes cos[2], and so on inwards; results[i] keeps what
// closing cos[i + 1] gave. The refused close of cos[16] returns false and a message rather than
// raising, so handler 15 still finishes: results[14] is true, and results[16] stays nil because
// the handler of cos[16] never ran.
TEST(LuaSandbox, NestedCoroutineCloseIsBounded) {
  LuaHarness h;
  // Each coroutine's <close> handler closes the next one; unbounded, such a
  // chain runs the C stack out.
  EXPECT_EQ(run_ok(h, R"(
    local cos, results = {}, {}
    for i = 1, 40 do
      cos[i] = coroutine.create(function()
        local guard <close> = setmetatable({}, {__close = function()
          if cos[i + 1] then results[i] = table.pack(coroutine.close(cos[i + 1])) end
        end})
        coroutine.yield()
      end)
      coroutine.resume(cos[i])
    end
    assert(coroutine.close(cos[1]) == true)
    -- The sixteenth close is refused inside the fifteenth coroutine's handler.
    local deepest = results[15]
    assert(deepest[1] == false and tostring(deepest[2]):find("nested too deeply"), tostring(deepest[2]))
    assert(results[14][1] == true and results[16] == nil)
    -- The bound is on nesting only.
    local co = coroutine.create(function() coroutine.yield() end)
    coroutine.resume(co)
    assert(coroutine.close(co) == true)
    return "ok")"),
            "ok");
}

// The retry loops are there because pcall, xpcall and coroutines catch ordinary errors: a limit
// raised just once would be swallowed and the loop would go on. Each body must still end with one
// logged error, and the second handler must then run as usual.
TEST(LuaSandbox, LimitsStopRunawayHandlersAndTheNextHandlerStillRuns) {
  struct Case {
    const char* name;
    const char* body;
    const char* message;
  } cases[] = {
      {"endless loop", "while true do end", "Lua instruction limit (10000) exceeded"},
      {"pcall retry loop", "while true do pcall(function() while true do end end) end",
       "Lua instruction limit (10000) exceeded"},
      {"nested pcall retry loops",
       "while true do pcall(function() while true do pcall(function() while true do end end) end end) end",
       "Lua instruction limit (10000) exceeded"},
      {"error swallowed by xpcall handler",
       "while true do xpcall(function() while true do end end, function() return 1 end) end",
       "Lua instruction limit (10000) exceeded"},
      {"coroutine loop",
       "local co = coroutine.create(function() while true do end end) "
       "resumed = table.pack(coroutine.resume(co)) while true do end",
       "Lua instruction limit (10000) exceeded"},
      {"coroutine that swallows and yields",
       "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) "
       "coroutine.yield() end end) while true do pcall(co) end",
       "Lua instruction limit (10000) exceeded"},
      {"memory growth", "local t = {} while true do t[#t + 1] = string.rep('x', 65536) .. #t end",
       "not enough memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per case keeps one case's globals and handlers out of the next. With 4 MiB, the
    // memory case is stopped by memory first: 64 strings of 64 KiB already fill it, after far
    // fewer than 10000 instructions.
    LuaHarness h2(10000, 4);
    // Registration order matters: the runaway body becomes handler #1 and the counting one handler
    // #2, the numbers the log lines are matched by. The counter is a global so that a later chunk
    // can read it.
    run_ok(h2, std::string("after = 0 on('tick', function() ") + c.body +
                   " end) on('tick', function() after = after + 1 end)");
    // The second round shows that the state survives a stopped handler: the same event fails in
    // the same way again, and the counter moves from 1 to 2.
    for (int round = 1; round <= 2; ++round) {
      // Without this the second round would also find the first round's error line, and the count
      // of one would fail.
      h2.clear_history();
      const lua::EventArg args[] = {1.0};
      // The result is expected to be true even though handler #1 fails in both rounds.
      EXPECT_TRUE(lua::emit_event(h2.runtime(), "tick", args));
      const auto lines = h2.history_matching("[lua] error in on('tick') handler #1: ");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(contains(lines[0], c.message)) << lines[0];
      EXPECT_TRUE(h2.history_matching("handler #2").empty());
      EXPECT_EQ(run_ok(h2, "return after"), std::to_string(round));
    }
  }
  // The coroutine saw the limit itself, as a failed resume.
  LuaHarness h3(10000, 4);
  // Here the handler does not loop after the resume, so it reaches its end and the stored results
  // can be read. They go into a global because a separate chunk returns them.
  run_ok(h3, "on('tick', function() local co = coroutine.create(function() while true do end end) "
             "resumed = table.pack(coroutine.resume(co)) end)");
  const lua::EventArg args[] = {1.0};
  lua::emit_event(h3.runtime(), "tick", args);
  // The whole string is compared, so the message must come without the chunk name and line that
  // Lua's error() puts in front of a string.
  EXPECT_EQ(run_ok(h3, "return tostring(resumed[1]) .. ' ' .. resumed[2]"),
            "false Lua instruction limit (10000) exceeded");
}

TEST(LuaSandbox, EveryEntryGetsTheWholeBudget) {
  LuaHarness h(10000, 64);
  // Each handler uses about two thirds of the limit: together they would pass it.
  run_ok(h, R"(
    count = 0
    local function work() local x = 0 for i = 1, 1700 do x = x + i end count = count + 1 end
    on('tick', work) on('tick', work) on('tick', work))");
  // Whatever was logged before the event is dropped, so any "[lua]" line found afterwards comes
  // from the handlers. A handler stopped by the limit would leave one.
  h.clear_history();
  const lua::EventArg args[] = {1.0};
  lua::emit_event(h.runtime(), "tick", args);
  EXPECT_TRUE(h.history_matching("[lua]").empty());
  // The count goes up only after a handler's loop has finished, so 3 means that all three ran to
  // their end.
  EXPECT_EQ(run_ok(h, "return count"), "3");
}

TEST(LuaSandbox, LimitsAreClampedAsConfigured) {
  struct Case {
    std::uint32_t configured;
    std::uint32_t limit;
  } instruction_cases[] = {{5000, 10000}, {250000, 250000}, {99'999'999, 10'000'000}};
  // The three values lie below, inside and above the range: 5000 is raised to 10000, 250000 is
  // kept, and 99999999 is cut to 10000000.
  for (const auto& c : instruction_cases) {
    EXPECT_EQ(lua::clamp_instruction_limit(c.configured), c.limit) << c.configured;
  }
  // Megabytes go in and bytes come out. A setting of 0 gives the 4 MiB minimum rather than no
  // limit, and 4096 is cut to 1024 MiB.
  struct MemoryCase {
    std::uint64_t mb;
    std::uint64_t bytes;
  } memory_cases[] = {{0, 4ull << 20}, {64, 64ull << 20}, {4096, 1024ull << 20}};
  for (const auto& c : memory_cases) EXPECT_EQ(lua::memory_limit_bytes_for(c.mb), c.bytes) << c.mb;

  // The error names the clamped limit.
  LuaHarness h(5000, 0);
  EXPECT_TRUE(contains(run_error(h, "while true do end"), "Lua instruction limit (10000) exceeded"));
}

TEST(LuaSandbox, CreationFailureIsOneMessage) {
  auto state = share_server_state(ServerState{});
  auto counter = std::make_shared<std::atomic<std::uint32_t>>(0);
  // These byte counts go straight to create_lua_runtime without the clamping tested above, as even
  // a setting of 0 would give 4 MiB. Running out during setup must come back as an error result,
  // with the same text for both sizes.
  for (std::uint64_t limit : {512ull, 16ull * 1024}) {
    Result<lua::LuaVm> vm =
        lua::create_lua_runtime(state, counter, 10000, limit, std::chrono::steady_clock::now());
    ASSERT_FALSE(vm.ok()) << limit;
    EXPECT_EQ(vm.error().chain(), "initializing sandboxed Lua 5.4 VM: not enough memory") << limit;
  }
}

TEST(LuaSandbox, LoadAcceptsSourceTextOnly) {
  LuaHarness h;
  // Both globals stay in the state for the cases below, which all run in the same harness: dumped
  // holds a precompiled chunk, and shared_value shows whether a loaded chunk sees the normal
  // globals.
  run_ok(h, "dumped = string.dump(function() return 1 end) shared_value = 7");
  // Only a lowercase b in the mode is refused; 'x' and 'B' still load text, although the standard
  // load would reject a text chunk under either. An explicit nil environment counts as none given,
  // so shared_value is found, whereas the standard load would set the chunk's _ENV to nil.
  struct Case {
    const char* code;
    const char* expect;  // the first result, or the error text it must contain
    // True when load itself must raise. A syntax error or a failing reader does not raise but
    // returns nil and a message, so those cases succeed and check the returned values.
    bool raises;
  } cases[] = {
      {"return load('return 1 + 1')()", "2", false},
      {"return load(dumped)", "binary Lua bytecode is disallowed in sandbox", true},
      {"return load(dumped, 'x', 't')", "binary Lua bytecode is disallowed in sandbox", true},
      {"return load('return 1', 'x', 'b')", "binary mode ('b') is disallowed in sandboxed load()", true},
      {"return load('return 1', 'x', 'bt')", "binary mode ('b') is disallowed in sandboxed load()", true},
      {"return load('return 3', 'x', 'x')()", "3", false},
      {"return load('return 4', 'x', 'B')()", "4", false},
      {"return load({})", "load() chunk must be a text string or reader function", true},
      {"return load()", "load() chunk must be a text string or reader function", true},
      {"return load(12)", "load() chunk must be a text string or reader function", true},
      {"return load('return 1', 'x', {})", "bad argument #3", true},
      // A reader handing over a precompiled chunk gets the standard refusal.
      {"local done = false "
       "local f, err = load(function() if done then return nil end done = true return dumped end) "
       "return tostring(f) .. ': ' .. err",
       "nil: attempt to load a binary chunk (mode is 't')", false},
      {"local parts, i = {'return ', '5'}, 0 "
       "return load(function() i = i + 1 return parts[i] end)()",
       "5", false},
      {"return load('return x', 'env', 't', {x = 'from env'})()", "from env", false},
      {"return load('return shared_value', nil, nil, nil)()", "7", false},
      {"local f, err = load('return +') return tostring(f) .. ' ' .. tostring(err ~= nil)", "nil true",
       false},
      // The standard load reports a failing reader as nil and the message.
      {"local f, err = load(function() error('reader failed') end) "
       "return tostring(f) .. ' ' .. tostring(err:find('reader failed') ~= nil)",
       "nil true", false},
  };
  for (const Case& c : cases) {
    Result<std::string> r = h.run(c.code);
    if (c.raises) {
      ASSERT_FALSE(r.ok()) << c.code;
      // Raised errors are matched by part, since the displayed text may hold more than the
      // message; results below must match exactly.
      EXPECT_TRUE(contains(r.error().display(), c.expect)) << c.code << " -> " << r.error().display();
    } else {
      ASSERT_TRUE(r.ok()) << c.code << " -> " << r.error().display();
      EXPECT_EQ(*r, c.expect) << c.code;
    }
  }
}

TEST(LuaSandbox, TimeFunctions) {
  LuaHarness h;
  const long long now = static_cast<long long>(std::time(nullptr));
  // The standard os.time would turn this table into a moment in the year 2000. The sandboxed one
  // must ignore it and give the current time.
  const long long script_now = std::stoll(run_ok(h, "return os.time({year = 2000, month = 1, day = 1})"));
  // The two clocks are read one after the other, so a second may tick over in between.
  EXPECT_LE(std::llabs(script_now - now), 2);
  EXPECT_EQ(run_ok(h, "return math.type(os.time())"), "integer");
  EXPECT_EQ(run_ok(h, "local a = os.clock() local b = os.clock() "
                      "return tostring(math.type(a) == 'float' and a >= 0 and b >= a)"),
            "true");
  // The ".0" shows that the result is a float even for whole numbers. The next check adds that a
  // numeric string is converted: 4 - 10 gives -6.0.
  EXPECT_EQ(run_ok(h, "return os.difftime(10, 4)"), "6.0");
  EXPECT_EQ(run_ok(h, "return os.difftime('4', 10)"), "-6.0");
  EXPECT_TRUE(contains(run_error(h, "return os.difftime(10)"), "bad argument #2"));
}

TEST(LuaSandbox, JoaatHashesTrimmedTextWithAsciiFolding) {
  LuaHarness h;
  struct Case {
    // The literals are split after some \x escapes because a, b and c are hex digits: "\x80abc"
    // would be read as one oversized escape.
    const char* text;
    const char* hash;
  } cases[] = {
      {"abc", "3977453403"},
      {"ABC", "3977453403"},
      {" Abc\t", "3977453403"},
      {"\xE3\x80\x80" "abc\xC2\xA0", "3977453403"},  // U+3000 and U+00A0 around it
      {"", "0"},
      {" \n ", "0"},
      {"adder", "3078201489"},
      {"\xC3\x89", "247251347"},  // É: its bytes are not folded
      {"\xC3\xA9", "2928017647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::to_string(lua::joaat_hash(c.text)), c.hash) << c.text;
    // Long brackets pass the raw bytes to Lua without escaping. Lua drops a newline directly after
    // the opening bracket, so a text starting with one would not arrive whole.
    EXPECT_EQ(run_ok(h, std::string("return joaat([==[") + c.text + "]==])"), c.hash) << c.text;
  }
  EXPECT_EQ(run_ok(h, "return joaat(12)"), std::to_string(lua::joaat_hash("12")));
  EXPECT_TRUE(contains(run_error(h, "return joaat()"), "bad argument #1"));
  // The doubled backslash leaves the escape for Lua to read, giving a lone byte 0xFF, which is not
  // valid UTF-8 and must be refused.
  EXPECT_TRUE(contains(run_error(h, "return joaat('\\xff')"), "bad argument #1"));
}
