// Argument readers and small helpers shared by the API tables (on top of the
// common frame's readers). Readers raise Lua's bad-argument error, so they run
// before any C++ object with a destructor exists.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>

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

}  // namespace tovrik::lua
