// The scripting API tables.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Builds the tables players, inventory, vehicles, world, commands, db and
// server in this order; each is filled first and then set as a global. Runs
// while the state is created; may raise a Lua error (out of memory).
void register_api_tables(lua_State* L);

}  // namespace tovrik::lua
