/*
 * Reads text, number and function arguments for API functions and raises Lua's argument error when
 * one does not fit. The text readers charge the length before scanning for valid UTF-8, and the
 * views they return point into Lua's own string, so they hold only while that value stays
 * reachable. The optional readers treat a missing argument and nil alike and check everything else
 * strictly.
 */
#include "server/lua/api_frame.h"

#include "proto/text.h"

namespace tovrik::lua {

namespace {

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
  // The cut comes first, so only the kept head is charged and checked; bytes dropped here can't
  // make the argument fail.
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

namespace detail {

namespace {

int push_text(lua_State* L, void* data) noexcept {
  const auto* text = static_cast<const std::string_view*>(data);
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

}  // namespace

int push_error_object(lua_State* L, std::string_view text) noexcept {
  // Creating the Lua string can itself run out of memory, so the push goes through a protected
  // call.
  const int n = run_protected(L, push_text, &text);
  // On success the text is the one value pushed; on failure the memory error is.
  return n == kProtectedNoStack ? n : kProtectedError;
}

}  // namespace detail

}  // namespace tovrik::lua
