/*
 * Turns script numbers into C++ integers and floats without undefined conversions, and raises
 * plain error messages. The integer readers try Lua's exact conversion first, which keeps all 64
 * bits, and only then go through a double that is range-checked before the cast.
 */
#include "server/lua/api_support.h"

#include <cmath>
#include <limits>

namespace tovrik::lua {

std::uint32_t arg_session_id(lua_State* L, int index) {
  int is_num = 0;
  const lua_Integer exact = lua_tointegerx(L, index, &is_num);
  if (is_num) {
    if (exact < 0 || exact > static_cast<lua_Integer>(UINT32_MAX)) {
      luaL_argerror(L, index, "session id out of range (0..4294967295)");
    }
    return static_cast<std::uint32_t>(exact);
  }
  const lua_Number number = lua_tonumberx(L, index, &is_num);
  if (!is_num) luaL_typeerror(L, index, "session id");
  // The negated form also refuses NaN, which fails both comparisons. -0.5 passes and is cut to 0;
  // 4294967295.9 becomes 4294967295.
  if (!(number > -1.0 && number < 4294967296.0)) {
    luaL_argerror(L, index, "session id out of range (0..4294967295)");
  }
  return static_cast<std::uint32_t>(std::trunc(number));
}

lua_Integer arg_truncated_integer(lua_State* L, int index) {
  int is_num = 0;
  const lua_Integer exact = lua_tointegerx(L, index, &is_num);
  if (is_num) return exact;
  const lua_Number number = lua_tonumberx(L, index, &is_num);
  if (!is_num) luaL_typeerror(L, index, "number");
  const double cut = std::trunc(number);
  // -2^63 is exact in a double; 2^63 is the first value past the range.
  if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) {
    luaL_argerror(L, index, "number has no integer representation");
  }
  return static_cast<lua_Integer>(cut);
}

std::optional<lua_Integer> opt_truncated_integer(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return std::nullopt;
  return arg_truncated_integer(L, index);
}

float narrow_to_f32(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // The comparison is made in double, so a value even slightly above the largest float becomes
  // infinite instead of rounding down to it.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

void raise_message(lua_State* L, const char* message) {
  lua_pushstring(L, message);
  lua_error(L);
  // lua_error never returns but is declared to return int; this line lets the function keep its
  // noreturn promise.
  __builtin_unreachable();
}

}  // namespace tovrik::lua
