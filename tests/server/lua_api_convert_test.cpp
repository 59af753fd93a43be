// Lua <-> JSON conversion on a plain Lua state: the writer's rules and limits,
// and the reader's depth limit and number rules.
#include "server/lua/convert.h"

#include <gtest/gtest.h>
#include <lua5.4/lua.hpp>

#include <string>

using namespace tovrik;

namespace {

// to_json(v) returns the text or raises the conversion error; from_json(s)
// returns the value, or nothing when the text is not readable JSON.
int to_json(lua_State* L) {
  bool ok;
  {
    // lua_error does not return and may jump past C++ destructors, so `text` lives in an inner
    // block and is gone before the raise. lua_pushstring makes Lua's own copy first.
    auto text = lua::lua_to_json(L, 1);
    ok = text.ok();
    lua_pushstring(L, ok ? text.value().c_str() : text.error().display().c_str());
  }
  if (!ok) return lua_error(L);
  return 1;
}

// Runs under lua_pcall from from_json, so an error raised while building the value stops there and
// does not jump over the caller's parsed document.
int from_json_body(lua_State* L) {
  auto* value = static_cast<const lua::JsonValue*>(lua_touserdata(L, 1));
  lua::push_json(L, *value);
  return 1;
}

int from_json(lua_State* L) {
  std::size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  int status;
  {
    auto parsed = lua::parse_json(std::string_view(s, len));
    // Returning no results makes unreadable text show up as nil in a script, distinct from JSON
    // null, which arrives as json_null.
    if (!parsed) return 0;
    lua_pushcfunction(L, from_json_body);
    // Only the address is passed. It stays valid because `parsed` outlives the protected call.
    lua_pushlightuserdata(L, &*parsed);
    status = lua_pcall(L, 1, 1, 0);
  }
  // The error value is still on top of the stack, and `parsed` has been destroyed by now, so
  // raising it again skips no cleanup.
  if (status != LUA_OK) return lua_error(L);
  return 1;
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "to_json", to_json);
    lua_register(L, "from_json", from_json);
    // Publishes the null value as a global so that chunks can both write it and compare against
    // it.
    lua::push_json_null(L);
    lua_setglobal(L, "json_null");
  }
  void TearDown() override { lua_close(L); }

  // Runs a chunk that returns one string.
  std::string eval(const std::string& chunk) {
    // A failing chunk comes back as "error: " plus its message, so tests can check refusals with a
    // prefix or a substring. Both paths pop what they read and leave the stack as it was.
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
      std::string err = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + err;
    }
    // The text is copied before the pop, since Lua may collect the string once it has left the
    // stack.
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
    lua_pop(L, 1);
    return out;
  }

  lua_State* L = nullptr;
};

TEST_F(Convert, WritesCompactJsonByTheValueRules) {
  // Floats keep a mark of their type (5.0, not 5), and values JSON lacks, such as 0/0, become
  // null. Keys come out in byte order: B is 0x42, a is 0x61 and é starts with 0xC3. A table with
  // an element at 1 is written as an array up to the first gap, so {1, nil, 3} gives [1] and the x
  // of {1, 2, x = 3} is dropped. An empty table is an object, and __len is not consulted.
  struct Case { const char* value; const char* json; } cases[] = {
      {"5", "5"},
      {"-9223372036854775807 - 1", "-9223372036854775808"},
      {"5.0", "5.0"},
      {"0.1", "0.1"},
      {"-0.0", "-0.0"},
      {"1e300", "1e+300"},
      {"0/0", "null"},
      {"math.huge", "null"},
      {"-math.huge", "null"},
      {"true", "true"},
      {"'a\"b\\n\\1'", "\"a\\\"b\\n\\u0001\""},
      {"'\xC3\xA9'", "\"\xC3\xA9\""},
      {"json_null", "null"},
      {"{1, 2, 3}", "[1,2,3]"},
      {"{y = true, x = 1}", "{\"x\":1,\"y\":true}"},
      {"{B = 1, a = 2, ['\xC3\xA9'] = 3}", "{\"B\":1,\"a\":2,\"\xC3\xA9\":3}"},
      {"{}", "{}"},
      {"{1, 2, x = 3}", "[1,2]"},
      {"{1, nil, 3}", "[1]"},
      {"{json_null, 2}", "[null,2]"},
      {"{a = {1, {b = 0/0}}}", "{\"a\":[1,{\"b\":null}]}"},
      {"setmetatable({}, {__len = function() return 3 end})", "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(std::string("return to_json(") + c.value + ")"), c.json) << c.value;
  }
}

TEST_F(Convert, RefusesValuesJsonCannotHold) {
  // {[5] = 'a'} has no element 1, so it is no array, and its number key cannot name an object
  // member. The doubled backslash lets Lua, not C++, turn \xFF into the single invalid byte.
  const char* cases[] = {
      "print",
      "coroutine.create(print)",
      "io.stdout",
      "{[5] = 'a'}",
      "{[true] = 1}",
      "{a = print}",
      "{1, {2, print}}",
      "'\\xFF'",
      "{['\\xFF'] = 1}",
  };
  for (const char* value : cases) {
    const std::string out = eval(std::string("return to_json(") + value + ")");
    EXPECT_EQ(out.rfind("error: ", 0), 0u) << value << " gave " << out;
  }
  // The first table holds itself directly, the second through two tables in between, so comparing
  // a table with its immediate parent would not be enough.
  EXPECT_NE(eval("local t = {} t[1] = t return to_json(t)").find("contains itself"), std::string::npos);
  EXPECT_NE(eval("local t = {a = {}} t.a.b = {t} return to_json(t)").find("contains itself"), std::string::npos);
  // A table used twice without a cycle is fine.
  EXPECT_EQ(eval("local s = {1} return to_json({a = s, b = s})"), "{\"a\":[1],\"b\":[1]}");
}

TEST_F(Convert, DepthCapAndValueBudgetStopRunawayTables) {
  // nest(n) wraps an empty table n - 1 times, giving n levels. Its text is n - 1 opening brackets,
  // {}, and n - 1 closing ones, 2 * n characters: nest(3) gives [[{}]], which is 6.
  const char* nest = "local function nest(n) local t = {} for i = 1, n - 1 do t = {t} end return t end ";
  // 128 levels are written; the cap lies well above.
  EXPECT_EQ(eval(std::string(nest) + "return tostring(#to_json(nest(128)))"), std::to_string(2 * 128));
  EXPECT_EQ(eval(std::string(nest) + "return tostring(#to_json(nest(" + std::to_string(lua::kJsonWriteMaxDepth) + ")))"),
            std::to_string(2 * lua::kJsonWriteMaxDepth));
  // One level past the cap must fail, which together with the check above pins the limit exactly.
  EXPECT_NE(eval(std::string(nest) + "return to_json(nest(" + std::to_string(lua::kJsonWriteMaxDepth + 1) + "))")
                .find("nested deeper"),
            std::string::npos);
  // 2^40 values through sharing: refused quickly instead of walked.
  EXPECT_NE(eval("local t = {1} for i = 1, 40 do t = {t, t} end return to_json(t)").find("too large"),
            std::string::npos);
  // A long string used twice passes the byte budget.
  const std::string half = std::to_string(lua::kJsonWriteMaxBytes / 2 + 1);
  // Each copy is half the budget plus one byte, so either fits alone but the two together exceed
  // it. The budget therefore has to count the output, not the distinct strings.
  EXPECT_NE(eval("local s = string.rep('x', " + half + ") return to_json({s, s})").find("too large"), std::string::npos);
  // The length is the string's own kJsonWriteMaxBytes / 2 + 1 plus two quotes and two brackets,
  // hence + 5.
  EXPECT_EQ(eval("local s = string.rep('x', " + half + ") return tostring(#to_json({s}))"),
            std::to_string(lua::kJsonWriteMaxBytes / 2 + 5));
  // The state is untouched afterwards.
  EXPECT_EQ(eval("return tostring(select('#', 1, 2))"), "2");
}

TEST_F(Convert, ReadsJsonByTheValueRules) {
  // Whole numbers stay integers while they fit in 64 bits: 9223372036854775807 does, and one more
  // turns into a float. A fraction or an exponent also makes a float, even for 1e2. The last of
  // two equal keys wins, and only arrays carry a metatable.
  struct Case { const char* json; const char* lua_check; } cases[] = {
      {"5", "v == 5 and math.type(v) == 'integer'"},
      {" \t\r\n5\n", "v == 5"},
      {"5.0", "v == 5 and math.type(v) == 'float'"},
      {"1e2", "v == 100 and math.type(v) == 'float'"},
      {"-9223372036854775808", "v == math.mininteger"},
      {"9223372036854775807", "v == math.maxinteger"},
      {"9223372036854775808", "math.type(v) == 'float' and v == 2^63"},
      {"18446744073709551616", "math.type(v) == 'float'"},
      {"-9223372036854775809", "math.type(v) == 'float'"},
      {"null", "v == json_null"},
      {"[1, null, 3]", "#v == 3 and v[2] == json_null and v[3] == 3"},
      {"[]", "next(v) == nil and getmetatable(v) ~= nil"},
      {"{}", "next(v) == nil and getmetatable(v) == nil"},
      {"{\"a\": 1, \"a\": 2}", "v.a == 2"},
      {"{\"a\": [true, {\"b\": \"c\"}]}", "v.a[1] == true and v.a[2].b == 'c'"},
      {"\"\\u00e9\"", "v == '\xC3\xA9'"},
  };
  for (const auto& c : cases) {
    // The level-two long bracket hands the JSON to Lua without escape processing, and a ]] inside
    // nested arrays does not end it.
    const std::string chunk = std::string("local v = from_json([==[") + c.json + "]==]) return tostring(" + c.lua_check + ")";
    EXPECT_EQ(eval(chunk), "true") << c.json;
  }
  // Every array shares one metatable; writing it back keeps an empty array an array.
  EXPECT_EQ(eval("return tostring(getmetatable(from_json('[]')) == getmetatable(from_json('[[1]]')))"), "true");
  // Without the array metatable both empty tables would look alike and be written as {}.
  EXPECT_EQ(eval("return to_json(from_json('{\"a\":[],\"b\":{}}'))"), "{\"a\":[],\"b\":{}}");
}

TEST_F(Convert, ReaderRefusesAnythingButOneJsonValueWithin127Levels) {
  const char* not_json[] = {"", " ", "5 6", "[1,]", "{a:1}", "nul", "'x'", "\xEF\xBB\xBF" "5", "[1] x", "\"\\ud800\"",
                            "\"\xFF\"", "// c\n1", "NaN"};
  for (const char* text : not_json) EXPECT_FALSE(lua::parse_json(text).has_value()) << text;
  const auto nested = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  ASSERT_TRUE(lua::parse_json(nested(127)).has_value());
  EXPECT_EQ(lua::parse_json(nested(127))->depth(), 127);
  EXPECT_FALSE(lua::parse_json(nested(128)).has_value());
  EXPECT_FALSE(lua::parse_json(std::string(100000, '[')).has_value());
  // The object counts as a level too: 1 + 127 = 128, one more than the reader takes.
  EXPECT_FALSE(lua::parse_json("{\"a\":" + nested(127) + "}").has_value());
  // Round trip of the deepest readable value.
  EXPECT_EQ(eval("local t = from_json('" + nested(127) + "') for i = 1, 126 do t = t[1] end return tostring(t[1])"), "1");
}

}  // namespace
