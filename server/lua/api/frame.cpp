/*
 * Turns raw Lua arguments into checked C++ values and texts into Lua errors, for API functions
 * built on api_call. The text readers share arg_text and arg_text_prefix, which charge the budget
 * and then check the encoding. The integer readers try an exact conversion first and fall back to
 * a truncated float. Bad input leaves these readers through a Lua error and not a return value, so
 * callers use them before they own C++ objects.
 */
#include "server/lua/api/frame.h"

#include <cmath>
#include <limits>

#include "proto/text.h"

namespace tovrik::lua {

namespace {

// luaL_argerror does not return, so the return is reached with valid text only.
std::string_view checked_utf8(lua_State* L, int index, std::string_view text) {
  if (!text::is_valid_utf8(text)) luaL_argerror(L, index, "text is not valid UTF-8");
  return text;
}

}  // namespace

std::string_view arg_text(lua_State* L, int index) {
  std::size_t len = 0;
  const char* s = luaL_checklstring(L, index, &len);
  charge_text(L, len);
  return checked_utf8(L, index, std::string_view(s, len));
}

std::optional<std::string_view> opt_text(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return std::nullopt;
  return arg_text(L, index);
}

std::string_view arg_text_prefix(lua_State* L, int index, std::size_t cap) {
  std::size_t len = 0;
  const char* s = luaL_checklstring(L, index, &len);
  const std::string_view head = text::cut_at_boundary(std::string_view(s, len), cap);
  charge_text(L, head.size());
  return checked_utf8(L, index, head);
}

std::optional<std::string_view> opt_text_prefix(lua_State* L, int index, std::size_t cap) {
  if (lua_isnoneornil(L, index)) return std::nullopt;
  return arg_text_prefix(L, index, cap);
}

lua_Number arg_number(lua_State* L, int index) { return luaL_checknumber(L, index); }

std::optional<lua_Number> opt_number(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return std::nullopt;
  return luaL_checknumber(L, index);
}

void arg_function(lua_State* L, int index) { luaL_checktype(L, index, LUA_TFUNCTION); }

std::uint32_t arg_session_id(lua_State* L, int index) {
  int is_num = 0;
  // Accepts 7, 7.0 and "7" alike; 7.9 has no exact integer form and goes on to the float path.
  const lua_Integer exact = lua_tointegerx(L, index, &is_num);
  if (is_num) {
    if (exact < 0 || exact > static_cast<lua_Integer>(UINT32_MAX)) {
      luaL_argerror(L, index, "session id out of range (0..4294967295)");
    }
    return static_cast<std::uint32_t>(exact);
  }
  const lua_Number number = lua_tonumberx(L, index, &is_num);
  if (!is_num) luaL_typeerror(L, index, "session id");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. -0.5
  // passes and becomes 0.
  if (!(number > -1.0 && number < 4294967296.0)) {
    luaL_argerror(L, index, "session id out of range (0..4294967295)");
  }
  return static_cast<std::uint32_t>(std::trunc(number));
}

lua_Integer arg_truncated_integer(lua_State* L, int index) {
  int is_num = 0;
  // Integers are taken without passing through a double, which would turn 9007199254740993 into
  // 9007199254740992.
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

// For example, 1e39 becomes infinity and -1e39 negative infinity, while 0.1 is rounded to the
// nearest float by the cast.
float narrow_to_f32(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

void raise_message(lua_State* L, const char* message) {
  lua_pushstring(L, message);
  lua_error(L);
  // lua_error does not return but is declared to return int, so this keeps the [[noreturn]]
  // promise for the compiler.
  __builtin_unreachable();
}

namespace detail {

namespace {

int push_text(lua_State* L, void* data) noexcept {
  const auto* text = static_cast<const std::string_view*>(data);
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

}  // namespace

int push_error_object(lua_State* L, std::string_view text) noexcept {
  // The address of the local view is enough, because push_text has finished when run_protected
  // returns.
  const int n = run_protected(L, push_text, &text);
  // On success the text is the one value pushed; on failure the memory error is.
  return n == kProtectedNoStack ? n : kProtectedError;
}

}  // namespace detail

}  // namespace tovrik::lua
