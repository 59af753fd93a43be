// Argument readers and small helpers shared by the API tables, on top of the
// common frame. The readers raise Lua's bad-argument error, so they run before
// any C++ object with a destructor exists; the push helpers are for the
// frame's protected push phase.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "server/lua/api_frame.h"

namespace tovrik::lua {

// A session id: an integer 0..4294967295, a float above -1 and below
// 4294967296 (cut toward zero), or a string that converts to such a number.
std::uint32_t arg_session_id(lua_State* L, int index);

// A signed 64-bit integer: an integer, a float cut toward zero (it must lie in
// the 64-bit range), or a string that converts to such a number.
lua_Integer arg_truncated_integer(lua_State* L, int index);
std::optional<lua_Integer> opt_truncated_integer(lua_State* L, int index);

// A double narrowed to single precision; values beyond its range become
// infinite (with their sign) instead of being undefined.
float narrow_to_f32(double value);

// Raises `message` as the Lua error, without a position prefix. Only for use
// while no C++ object with a destructor is alive.
[[noreturn]] void raise_message(lua_State* L, const char* message);

// Runs fn(ServerState&) with the shared state's lock held, for bodies that do
// part of their work (JSON conversion) outside the lock.
template <class Fn>
auto with_locked_state(lua_State* L, Fn&& fn) {
  const ServerStateHandle& shared = vm_context(L).server_state;
  auto lock = lock_server_state(shared);
  return fn(shared->state);
}

// t[key] = value for the table on top of the stack.
inline void set_text_field(lua_State* L, const char* key, std::string_view value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, key);
}
inline void set_integer_field(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}
inline void set_number_field(lua_State* L, const char* key, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
inline void set_flag_field(lua_State* L, const char* key, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

// Pushes a new table with push_one(L, item) stored at 1..n.
template <class T, class PushOne>
void push_array(lua_State* L, const std::vector<T>& items, PushOne push_one) {
  lua_createtable(L, static_cast<int>(items.size()), 0);
  lua_Integer i = 0;
  for (const T& item : items) {
    push_one(L, item);
    lua_rawseti(L, -2, ++i);
  }
}

// A push for bodies without results.
inline int push_nothing(lua_State*, const NoValue&) { return 0; }

}  // namespace tovrik::lua
