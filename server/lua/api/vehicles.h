// The vehicles table: owned vehicles in the database, and vehicle spawns near
// a connected player.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrik::lua {

// The model hash a model text names: "0x"/"0X" and hexadecimal digits (after
// at most one '+'), or decimal digits (after at most one '+'), each within 32
// bits and not 0; anything else is the name hash of the trimmed text. Nothing
// for a blank text, text that is not UTF-8, or a name hashing to 0.
std::optional<std::uint32_t> parse_vehicle_model_text(std::string_view text);

// The model hash a Lua value names: a positive integer (its low 32 bits), a
// finite positive float (cut toward zero, at most 4294967295) or a model
// text. Nothing for any other value. Never raises.
std::optional<std::uint32_t> parse_vehicle_model(lua_State* L, int index);

// Adds list, give and spawn to the table on top of the stack.
void add_vehicles_functions(lua_State* L);

}  // namespace tovrik::lua
