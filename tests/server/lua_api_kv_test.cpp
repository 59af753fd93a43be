// db.get / db.set on a real database file, and the server table.
#include <string>

#include "tests/server/fixtures/lua_harness.h"

namespace tovrik::testing {
namespace {

using KvApi = LuaApiTest;

TEST_F(KvApi, StoresValuesAsJsonAndReadsThemBack) {
  // What db.set stores for a Lua value, and a Lua check of what db.get returns.
  struct Case { const char* value; const char* stored; const char* check; } cases[] = {
      {"5", "5", "v == 5 and math.type(v) == 'integer'"},
      {"5.0", "5.0", "v == 5 and math.type(v) == 'float'"},
      {"-0.25", "-0.25", "v == -0.25"},
      {"0/0", "null", "v ~= nil and v ~= false and v == json_null"},
      {"math.huge", "null", "v == json_null"},
      {"'h\\\"i\\n'", "\"h\\\"i\\n\"", "v == 'h\"i\\n'"},
      {"false", "false", "v == false"},
      {"{1, 2, 3}", "[1,2,3]", "#v == 3 and v[3] == 3"},
      {"{y = true, x = 1}", "{\"x\":1,\"y\":true}", "v.x == 1 and v.y == true"},
      {"{}", "{}", "next(v) == nil and getmetatable(v) == nil"},
      {"{1, 2, x = 3}", "[1,2]", "#v == 2 and v.x == nil"},
      {"{a = {1.5, {b = 0/0}}, c = 'd'}", "{\"a\":[1.5,{\"b\":null}],\"c\":\"d\"}",
       "v.a[1] == 1.5 and v.a[2].b == json_null and v.c == 'd'"},
  };
  // Gets hold of the null value by storing 0/0, which is written as null. It is kept in a global
  // that survives between runs, and the checks in the loop depend on it, so this has to come
  // first.
  ASSERT_EQ(run("db.set('probe', 'null', 0/0) json_null = db.get('probe', 'null') return type(json_null)"),
            "userdata");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // An empty result means that the script neither returned a value nor raised an error.
    ASSERT_EQ(run(std::string("db.set('ns', 'k', ") + c.value + ")"), "");
    EXPECT_EQ(one("SELECT value_json FROM server_kv WHERE namespace = 'ns' AND key = 'k'"), c.stored);
    EXPECT_EQ(run(std::string("local v = db.get('ns', 'k') return ") + c.check), "true");
  }
  // JSON null itself is stored as null.
  EXPECT_EQ(run("db.set('ns', 'n', json_null) return db.get('ns', 'n') == json_null"), "true");
  EXPECT_EQ(one("SELECT value_json FROM server_kv WHERE key = 'n'"), "null");
}

TEST_F(KvApi, RefusedValuesLeaveTheStoredValueUnchanged) {
  // A value that is easy to recognise: if a refused set deleted or partly wrote the row, the
  // comparison in the loop would show it.
  ASSERT_EQ(run("db.set('ns', 'k', {kept = true})"), "");
  const char* refused[] = {
      "{[5] = 'a'}",                          // a sparse array
      "{[1.5] = 'a'}",                        // a number key
      "print",                                // a function
      "coroutine.create(print)",              // a thread
      "(function() local t = {} t.self = t return t end)()",     // a cycle
      "(function() local t = {a = {}} t.a.b = {t} return t end)()",  // a longer cycle
      "'\\xFF'",                              // not UTF-8
  };
  for (const char* value : refused) {
    SCOPED_TRACE(value);
    const std::string out = run(std::string("db.set('ns', 'k', ") + value + ")");
    // The prefix is enough here; the exact wording differs from one refusal to the next.
    EXPECT_EQ(out.rfind("error: ", 0), 0u) << out;
    EXPECT_EQ(one("SELECT value_json FROM server_kv WHERE key = 'k'"), "{\"kept\":true}");
  }
  // Scripts can catch the error.
  EXPECT_EQ(run("return pcall(db.set, 'ns', 'k', print)").rfind("false, ", 0), 0u);
}

TEST_F(KvApi, EmptyArraysStayArraysAndDepthIsLimitedOnRead) {
  // A table fresh from a script has nothing to mark it as an array, so the empty list is stored as
  // {}.
  ASSERT_EQ(run("db.set('ns', 'a', {list = {}})"), "");
  EXPECT_EQ(one("SELECT value_json FROM server_kv WHERE key = 'a'"), "{\"list\":{}}");
  // Puts a real empty array in place through SQL, since the script's plain {} was written as an
  // object.
  exec("UPDATE server_kv SET value_json = '{\"list\":[]}' WHERE key = 'a'");
  // Reading gives the empty list a metatable, and the writer goes by that, so copying the value to
  // another key keeps [].
  ASSERT_EQ(run("local v = db.get('ns', 'a') db.set('ns', 'b', v) return getmetatable(v.list) ~= nil"), "true");
  EXPECT_EQ(one("SELECT value_json FROM server_kv WHERE key = 'b'"), "{\"list\":[]}");

  const std::string nest =
      "local function nest(n) local t = {} for i = 2, n do t = {t} end return t end ";
  // 127 levels read back as tables; 128 levels are written but read back as their text.
  EXPECT_EQ(run(nest + "db.set('ns', 'd', nest(127)) local v = db.get('ns', 'd') "
                       "for i = 1, 125 do v = v[1] end return getmetatable(v) ~= nil, type(v[1]), next(v[1])"),
            "true, table, nil");
  // The text of 128 levels is 127 opening brackets, {}, and 127 closing ones: 256 characters. The
  // reader refuses it, so the script gets that string and no error.
  EXPECT_EQ(run(nest + "db.set('ns', 'd', nest(128)) local v = db.get('ns', 'd') return type(v), #v"),
            "string, 256");
}

TEST_F(KvApi, NamespacesAndKeysAreExactTextsAndNilDeletes) {
  EXPECT_EQ(run("return db.get('ns', 'never')"), "nil");
  // Empty names are valid, case matters, and the numbers 7 and 8 are stored as '7' and '8'.
  ASSERT_EQ(run("db.set('', '', 1) db.set('NS', 'k', 2) db.set('ns', 'k', 3) db.set(7, 8, 4)"), "");
  // The float 7.0 turns into the text '7.0', which is a different namespace from '7', so the last
  // lookup finds nothing.
  EXPECT_EQ(run("return db.get('', ''), db.get('NS', 'k'), db.get('ns', 'k'), db.get('7', '8'), db.get(7.0, 8)"),
            "1, 2, 3, 4, nil");
  EXPECT_EQ(one("SELECT count(*) FROM server_kv"), "4");
  // Leaving the value out works like passing nil, and deleting a key that does not exist is no
  // error.
  ASSERT_EQ(run("db.set('ns', 'k', nil) db.set('NS', 'k') db.set('ns', 'missing')"), "");
  EXPECT_EQ(run("return db.get('ns', 'k'), db.get('NS', 'k'), db.get('', '')"), "nil, nil, 1");
  // Text put there by hand that is not JSON comes back as it is.
  exec("INSERT INTO server_kv (namespace, key, value_json, updated_at) VALUES ('ns', 'raw', 'not json', 0)");
  EXPECT_EQ(run("return db.get('ns', 'raw')"), "not json");
  // A missing key raises an error instead of reading as nil, which would look the same as an
  // absent entry.
  EXPECT_EQ(run("return pcall(db.get, 'ns')").rfind("false, ", 0), 0u);
  EXPECT_EQ(run("return pcall(db.set, {}, 'k', 1)").rfind("false, ", 0), 0u);
}

TEST_F(KvApi, DatabaseFailuresReachTheScriptAsTheStepText) {
  exec("DROP TABLE server_kv");
  EXPECT_EQ(run("return db.get('ns', 'k')"), "error: reading server_kv");
  EXPECT_EQ(run("db.set('ns', 'k', 1)"), "error: writing server_kv");
  // Setting nil takes the delete path, which has a step text of its own.
  EXPECT_EQ(run("db.set('ns', 'k', nil)"), "error: deleting server_kv");
}

TEST_F(KvApi, ServerInfoShowsTheStateAndLogWritesTheHistory) {
  add_player(3, "uid-a");
  // player_count goes by the sessions present, so this player is still one of the 2 expected
  // below.
  state().sessions[3].logged_in = false;  // counted all the same
  add_player(9, "uid-b");
  state().resources.push_back({"alpha", "1.0", "", "", "main.lua"});
  state().resources.push_back({"beta", "1.0", "", "", "main.lua"});
  // Counting the keys guards against fields appearing unnoticed. The tags are a single string, so
  // the comma in rp,eu is part of the value and not a separator between results.
  EXPECT_EQ(run("local i = server.info() "
                "local keys = 0 for _ in pairs(i) do keys = keys + 1 end "
                "return keys, i.name, i.description, i.tags, i.max_players, i.player_count, i.version, "
                "#i.resources, i.resources[1], i.resources[2]"),
            "7, Test Server, a test, rp,eu, 32, 2, 4.3.1, 2, alpha, beta");
  // Each call builds a new table; a script that changes its copy, even the nested resource list,
  // does not alter the server's state.
  EXPECT_EQ(run("local i = server.info() i.name = 'x' i.resources[1] = 'y' return server.info().name, server.info().resources[1]"),
            "Test Server, alpha");

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(run("server.log('x') server.log(12)"), "");
  // Standard output gets a newline after each message, while the history entries checked below
  // hold the line without it.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[lua] x\n[lua] 12\n");
  // Has to stop the test when it fails: with fewer than two entries, size() - 2 would wrap around
  // to a huge index.
  ASSERT_GE(state().history.size(), 2u);
  EXPECT_EQ(state().history[state().history.size() - 2], "[lua] x");
  EXPECT_EQ(state().history.back(), "[lua] 12");
  EXPECT_EQ(run("return pcall(server.log)").rfind("false, ", 0), 0u);
}

TEST_F(KvApi, OutOfMemoryWhileBuildingAResultIsALuaErrorAndLeaksNothing) {
  start(4);
  // Stored while memory is still free, so that only the later read can run out.
  ASSERT_EQ(run("local t = {} for i = 1, 20000 do t[i] = i end db.set('ns', 'big', t)"), "");
  // Hold most of the memory, then ask for a value that does not fit.
  const std::string out = run(
      "local hold = {} local function grab() hold[#hold + 1] = string.rep('x', 65536) end "
      "while pcall(grab) do end "
      "local fine, err = pcall(db.get, 'ns', 'big') hold = nil collectgarbage() return fine, err");
  EXPECT_EQ(out, "false, not enough memory");
  // The same read works once the memory is free, so the failure damaged neither the Lua state nor
  // the stored row.
  EXPECT_EQ(run("return #db.get('ns', 'big')"), "20000");
}

}  // namespace
}  // namespace tovrik::testing
