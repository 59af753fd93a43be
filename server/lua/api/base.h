// The base functions scripts call in the place of the standard libraries'
// own (sandbox.h lists every global): a load that accepts only source text, a
// print that cuts its line as a log line, a small os table (time, clock,
// difftime); and joaat, the name hash that turns model names into model
// hashes.
#pragma once

#include <cstdint>
#include <string_view>

struct lua_State;

namespace tovrik::lua {

// Jenkins one-at-a-time over the text trimmed of Unicode white space, with
// ASCII capitals folded to lower case. The text must be valid UTF-8.
std::uint32_t joaat_hash(std::string_view text);

// Replaces the global load, when it is a function, by the sandboxed one, which
// keeps the standard load for itself. May raise (out of memory).
void install_sandboxed_load(lua_State* L);
// Sets the global os to a new table with time, clock and difftime.
void install_os_table(lua_State* L);
// Sets the global joaat.
void install_joaat(lua_State* L);
// print as the base library has it, with its line cut as a log line.
void install_bounded_print(lua_State* L);

}  // namespace tovrik::lua
