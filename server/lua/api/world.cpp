/*
 * Lets scripts set the weather and the clock held in the server state. Arguments are judged or
 * clamped before the locked step, which checks that an action can be queued, stores the new
 * values, and then queues one SetWorldTime with hour, minute and weather together. A weather can
 * be an index or a name: judge_weather accepts numbers and texts, trying a text as digits before
 * it looks the name up.
 */
#include "server/lua/api/world.h"

#include <algorithm>
#include <cmath>

#include "proto/text.h"
#include "server/lua/api/frame.h"

namespace tovrik::lua {
namespace {

struct WeatherName {
  std::string_view name;
  std::int16_t index;
};

// Several names may share an index. The names here reach only 0 to 14; higher indexes can be set
// by number alone. Entries need no surrounding blanks, since the text compared with them is
// trimmed.
constexpr WeatherName kWeatherNames[] = {
    {"sun", 0},        {"sunny", 0},   {"extrasunny", 0}, {"clear", 1},     {"clouds", 2},
    {"cloudy", 2},     {"smog", 3},    {"fog", 4},        {"foggy", 4},     {"overcast", 5},
    {"rain", 6},       {"rainy", 6},   {"storm", 7},      {"thunder", 7},   {"thunderstorm", 7},
    {"clearing", 8},   {"neutral", 9}, {"snow", 10},      {"snowing", 10},  {"blizzard", 11},
    {"snowlight", 12}, {"xmas", 13},   {"halloween", 14},
};

constexpr const char* kUnknownWeather = "unknown weather name";
constexpr const char* kBadWeather = "weather must be an index (0..32) or weather name";

// An optional sign and decimal digits only, within 16 bits and 0..32.
std::optional<std::int16_t> weather_index_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping here also keeps the sum small: value is at most 32768 before the next digit, so the
    // multiplication stays far inside 32 bits.
    if (value > 32768) return std::nullopt;  // past 16 bits either way
  }
  if (negative) value = -value;
  // The sign is applied before the range test, so "-5" is refused while "-0" is accepted as 0.
  if (value < 0 || value > kMaxWeatherIndex) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

struct WorldTime {
  std::uint8_t hour;
  std::uint8_t minute;
};

int world_set_weather(lua_State* L) {
  const char* error = nullptr;
  const std::optional<std::int16_t> weather = judge_weather(L, 1, error);
  // error is set whenever judge_weather returns nothing, so it is not null here.
  if (!weather) raise_message(L, error);
  return api_call_locked<std::int16_t>(
      L,
      [&](ServerState& s) -> Result<std::int16_t> {
        // Comes before the state changes, so the stored weather does not move on when no action
        // can be queued for it.
        if (Status room = check_action_room(s); !room) return std::move(room).error();
        s.weather = *weather;
        (void)queue_action(s, SetWorldTime{s.hour, s.minute, s.weather});
        return *weather;
      },
      [](lua_State* L, const std::int16_t& index) {
        lua_pushinteger(L, index);
        return 1;
      });
}

int world_set_time(lua_State* L) {
  // Out-of-range values are clamped and do not wrap: hour 25 becomes 23 and minute -5 becomes 0.
  // This must precede the cast to 8 bits, which would turn 256 into 0.
  const lua_Integer hour = std::clamp<lua_Integer>(arg_truncated_integer(L, 1), 0, 23);
  const lua_Integer minute = std::clamp<lua_Integer>(opt_truncated_integer(L, 2).value_or(0), 0, 59);
  const WorldTime time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
  return api_call_locked<WorldTime>(
      L,
      [&](ServerState& s) -> Result<WorldTime> {
        if (Status room = check_action_room(s); !room) return std::move(room).error();
        s.hour = time.hour;
        s.minute = time.minute;
        (void)queue_action(s, SetWorldTime{s.hour, s.minute, s.weather});
        // Hands back the clamped values, so a script can see what was really set.
        return time;
      },
      [](lua_State* L, const WorldTime& stored) {
        lua_pushinteger(L, stored.hour);
        lua_pushinteger(L, stored.minute);
        return 2;
      });
}

}  // namespace

// Checks and trims the text itself, so it can be called with raw input. ASCII case is ignored, and
// the first matching entry wins.
std::optional<std::int16_t> weather_index_for_name(std::string_view name) {
  if (!text::is_valid_utf8(name)) return std::nullopt;
  const std::string_view trimmed = text::trim(name);
  for (const WeatherName& entry : kWeatherNames) {
    if (text::equal_ignore_ascii_case(trimmed, entry.name)) return entry.index;
  }
  return std::nullopt;
}

std::optional<std::int16_t> judge_weather(lua_State* L, int index, const char*& error) {
  // Set before the switch, so each path that returns nothing leaves a message behind. On success
  // the message is set too, so callers must test the result and not error.
  error = kBadWeather;
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      if (lua_isinteger(L, index)) {
        const lua_Integer value = lua_tointeger(L, index);
        if (value < 0 || value > kMaxWeatherIndex) return std::nullopt;
        return static_cast<std::int16_t>(value);
      }
      const lua_Number value = lua_tonumber(L, index);
      // The range is tested before the fraction is cut, so -0.5 is refused although it would be
      // cut to 0, while 2.9 gives 2.
      if (!std::isfinite(value) || value < 0 || value > kMaxWeatherIndex) return std::nullopt;
      return static_cast<std::int16_t>(std::trunc(value));
    }
    case LUA_TSTRING: {
      error = kUnknownWeather;
      std::size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      charge_text(L, 2 * len);  // checked, trimmed, then compared
      const std::string_view raw(s, len);
      if (!text::is_valid_utf8(raw)) return std::nullopt;
      const std::string_view trimmed = text::trim(raw);
      // Digits that are out of range fall through to the name lookup, so "-5" is reported as an
      // unknown weather name.
      if (auto number = weather_index_text(trimmed)) return number;
      return weather_index_for_name(trimmed);
    }
    default:
      return std::nullopt;
  }
}

void add_world_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"set_weather", world_set_weather},
      {"set_time", world_set_time},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
