// Protected calls into Lua from C++.
//
// Lua errors are longjmps: every server call into Lua goes through
// run_protected, and code running as a Lua C function keeps no C++ object
// with a destructor alive across a call that can raise, and lets no C++
// exception out.
#pragma once

#include <string>

struct lua_State;

namespace tovrik::lua {

// A function run under protection: called as a Lua C function on an empty
// stack of its own, it may raise Lua errors and returns the number of results
// it leaves for the caller (they land on the caller's stack). It must not throw.
using ProtectedFn = int (*)(lua_State* L, void* data);

inline constexpr int kProtectedError = -1;    // the error object is on top
inline constexpr int kProtectedNoStack = -2;  // the stack could not grow; nothing pushed

// Runs fn(L, data) in protected mode. Returns the number of results it left on
// the stack, or kProtectedError / kProtectedNoStack. A call that met the
// state's memory limit is followed by a full collection
// (collect_after_memory_limit), so the next call has the memory back.
int run_protected(lua_State* L, ProtectedFn fn, void* data) noexcept;

// Message handlers for lua_pcall: turn any error object into a string
// (through __tostring where it has one); the second appends a stack traceback.
int message_text_handler(lua_State* L);
int traceback_handler(lua_State* L);

// A copy of the error text at `index` (a string after the handlers above; any
// other value is described by its type), cut as a part of a log line. Does
// not call into Lua.
std::string error_text(lua_State* L, int index);

}  // namespace tovrik::lua
