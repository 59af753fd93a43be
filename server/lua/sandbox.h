// The sandbox of the scripts' Lua state: the one table of every global a
// script sees, and what the opened libraries lose or get guarded before any
// script runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/lua/runtime.h"

struct lua_State;

namespace tovrik::lua {

// Where a global of the scripts' state comes from.
enum class GlobalSource : std::uint8_t {
  Library,   // a standard library's own, as the library made it
  Guarded,   // a standard library's own, wrapped or stripped by the sandbox
  Replaced,  // the sandbox's own, in the place of the library's (api/base.h)
  Server,    // the scripting API and its bookkeeping (api/)
};

struct SandboxGlobal {
  std::string_view name;
  GlobalSource source;
};

// Every global a script sees, and nothing else: once the state is built,
// every other global is removed. The base library's dofile and loadfile, and
// the io, os and debug libraries, which are never opened, are not here.
inline constexpr SandboxGlobal kSandboxGlobals[] = {
    // The base library.
    {"_G", GlobalSource::Library},
    {"_VERSION", GlobalSource::Library},
    {"assert", GlobalSource::Library},
    {"collectgarbage", GlobalSource::Library},
    {"error", GlobalSource::Library},
    {"getmetatable", GlobalSource::Library},
    {"ipairs", GlobalSource::Library},
    {"load", GlobalSource::Replaced},  // source text only, counted as it compiles
    {"next", GlobalSource::Library},
    {"pairs", GlobalSource::Library},
    {"pcall", GlobalSource::Library},
    {"print", GlobalSource::Replaced},  // its line cut as a log line
    {"rawequal", GlobalSource::Library},
    {"rawget", GlobalSource::Library},
    {"rawlen", GlobalSource::Library},
    {"rawset", GlobalSource::Library},
    {"select", GlobalSource::Library},
    {"setmetatable", GlobalSource::Replaced},  // no __gc metatables
    {"tonumber", GlobalSource::Library},
    {"tostring", GlobalSource::Library},
    {"type", GlobalSource::Library},
    {"warn", GlobalSource::Library},
    {"xpcall", GlobalSource::Guarded},  // its message handler metered
    // The other libraries.
    {"coroutine", GlobalSource::Guarded},  // create and wrap metered, close bounded
    {"math", GlobalSource::Library},
    {"package", GlobalSource::Guarded},  // package.preload and package.loaded only
    {"require", GlobalSource::Library},
    {"string", GlobalSource::Library},
    {"table", GlobalSource::Library},
    {"utf8", GlobalSource::Library},
    {"os", GlobalSource::Replaced},  // time, clock and difftime
    // The server's own.
    {"joaat", GlobalSource::Server},
    {"on", GlobalSource::Server},
    {kHandlersGlobal, GlobalSource::Server},
    {kCommandsGlobal, GlobalSource::Server},
    {"players", GlobalSource::Server},
    {"inventory", GlobalSource::Server},
    {"vehicles", GlobalSource::Server},
    {"world", GlobalSource::Server},
    {"commands", GlobalSource::Server},
    {"db", GlobalSource::Server},
    {"server", GlobalSource::Server},
};

// Deepest nesting of coroutine.close calls (a chain of closes from <close>
// handlers would otherwise run the C stack out).
inline constexpr int kMaxCloseDepth = 16;

// The last step of building the state, once the standard libraries are open
// and the server's globals are set: swaps in the sandboxed load and print,
// strips package down to package.preload and package.loaded, guards
// setmetatable (no __gc metatables: finalizers run with hooks off, so they
// could loop forever), coroutine.close (nesting), coroutine.create and
// coroutine.wrap (metered) and xpcall (its message handler metered), and
// removes every global kSandboxGlobals does not name. May raise a Lua error
// (out of memory).
void apply_sandbox(lua_State* L);

}  // namespace tovrik::lua
