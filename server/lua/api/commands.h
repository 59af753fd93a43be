// The commands table: commands.register(name, help, handler), with which
// scripts register chat commands, and commands.list(); commands.h runs them.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Pushes a new table holding register and list, in that order.
void push_commands_table(lua_State* L);

}  // namespace tovrik::lua
