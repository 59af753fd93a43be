// The world table: time of day and weather for every player.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrik::lua {

inline constexpr int kMaxWeatherIndex = 32;

// The index of a weather name (white space trimmed at both ends, ASCII
// letters compared lower-case), or nothing for a name outside the vocabulary.
std::optional<std::int16_t> weather_index_for_name(std::string_view name);

// The weather a Lua value names: an index 0..32 (a float is cut toward zero,
// a string may hold a signed decimal), or a name. On failure the message for
// the script ("unknown weather name" or the index message) is set instead.
std::optional<std::int16_t> judge_weather(lua_State* L, int index, const char*& error);

// Adds set_weather and set_time to the table on top of the stack.
void add_world_functions(lua_State* L);

}  // namespace tovrik::lua
