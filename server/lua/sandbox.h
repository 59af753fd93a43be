// The sandbox of the scripts' Lua state: what the opened libraries lose or
// get guarded before any script runs.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Deepest nesting of coroutine.close calls (a chain of closes from <close>
// handlers would otherwise run the C stack out).
inline constexpr int kMaxCloseDepth = 16;

// On a state with the standard libraries open: removes file loading and the
// io and debug libraries, swaps in the sandboxed load, strips package down to
// package.preload and package.loaded, and guards setmetatable (no __gc
// metatables: finalizers run with hooks off, so they could loop forever) and
// coroutine.close (nesting). May raise a Lua error (out of memory).
void apply_sandbox(lua_State* L);

}  // namespace tovrik::lua
