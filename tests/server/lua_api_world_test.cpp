// The world table: time and weather clamps, the vocabulary, and the queued
// world state.
#include <string>
#include <variant>

#include "tests/server/fixtures/lua_harness.h"

namespace tovrik::testing {
namespace {

using WorldApi = LuaApiTest;

// Hours are held to 0..23 and minutes to 0..59, and the call returns what was stored: 25 and -5
// become 23 and 0. A missing or nil minute means 0, not the minute stored before. Fractions are
// cut off.
TEST_F(WorldApi, SetTimeClampsAndQueuesTheWholeWorldState) {
  struct Case { const char* args; const char* stored; } cases[] = {
      {"25, -5", "23, 0"}, {"7", "7, 0"}, {"-3, 99", "0, 59"}, {"12.9, '30'", "12, 30"}, {"'6', nil", "6, 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(std::string("return world.set_time(") + c.args + ")"), c.stored);
    EXPECT_EQ(std::to_string(state().hour) + ", " + std::to_string(state().minute), c.stored);
  }
  const auto actions = take_actions();
  // The queue was not emptied in the loop, so there is one action for each case, in order.
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(std::get<SetWorldTime>(actions[0]).weather, -1);  // never set: travels unset
  EXPECT_EQ(std::get<SetWorldTime>(actions[0]).hour, 23);
  // The hour is required, and 0/0 is not a number, so no clamp could place it in the range.
  for (const char* bad : {"", "'noon'", "{}", "1, 'x'", "0/0"}) {
    EXPECT_EQ(run(std::string("world.set_time(") + bad + ")").rfind("error: ", 0), 0u) << bad;
  }
  EXPECT_TRUE(take_actions().empty());
  // The last accepted case stored 6, and the refused calls did not change it.
  EXPECT_EQ(state().hour, 6);
}

// Numbers and texts follow separate rules. A number is range-checked before its fraction is cut,
// so 3.9 gives 3 but 32.5 is refused. Text is trimmed and matched without regard to case, and it
// may also be a whole number in range. A bad index written as text gets the unknown name message,
// and several names can share one index, as storm and thunder do.
TEST_F(WorldApi, SetWeatherTakesIndexesAndNamesOfTheVocabulary) {
  struct Case { const char* arg; const char* result; } cases[] = {
      {"0", "0"},
      {"32", "32"},
      {"3.9", "3"},
      {"'clear'", "1"},
      {"' thunder '", "7"},
      {"'THUNDERSTORM'", "7"},
      {"'storm'", "7"},
      {"'ExtraSunny'", "0"},
      {"'halloween'", "14"},
      {"'+5'", "5"},
      {"'05'", "5"},
      {"'007'", "7"},
      {"'-0'", "0"},
      {"'\\t32\\n'", "32"},
      {"33", "error: weather must be an index (0..32) or weather name"},
      {"-1", "error: weather must be an index (0..32) or weather name"},
      {"32.5", "error: weather must be an index (0..32) or weather name"},
      {"0/0", "error: weather must be an index (0..32) or weather name"},
      {"nil", "error: weather must be an index (0..32) or weather name"},
      {"true", "error: weather must be an index (0..32) or weather name"},
      {"{}", "error: weather must be an index (0..32) or weather name"},
      {"'33'", "error: unknown weather name"},
      {"'-1'", "error: unknown weather name"},
      {"'40'", "error: unknown weather name"},
      {"''", "error: unknown weather name"},
      {"'+'", "error: unknown weather name"},
      {"'5.0'", "error: unknown weather name"},
      {"'sunshine'", "error: unknown weather name"},
      {"'99999999999999999999'", "error: unknown weather name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(std::string("return world.set_weather(") + c.arg + ")"), c.result) << c.arg;
  }
  // '\t32\n' was the last accepted value. The refusals after it left the stored weather alone.
  EXPECT_EQ(state().weather, 32);
}

// Time and weather travel in one action, so each call has to fill in the half it does not set from
// the stored state.
TEST_F(WorldApi, EachCallCarriesTheStoredOtherHalf) {
  ASSERT_EQ(run("world.set_weather('rain') world.set_time(20, 15) world.set_weather(2)"), "");
  const auto actions = take_actions();
  ASSERT_EQ(actions.size(), 3u);
  // The first call comes before any time is set, so hour and minute are sent as 255. The second
  // keeps rain, index 6, and the third keeps 20:15 while the weather becomes 2.
  const SetWorldTime expected[] = {{255, 255, 6}, {20, 15, 6}, {20, 15, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& got = std::get<SetWorldTime>(actions[i]);
    EXPECT_EQ(got.hour, expected[i].hour) << i;
    EXPECT_EQ(got.minute, expected[i].minute) << i;
    EXPECT_EQ(got.weather, expected[i].weather) << i;
  }
}

}  // namespace
}  // namespace tovrik::testing
