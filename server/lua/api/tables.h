// The scripting API: the tables scripts call, one file each in this folder
// (players with money, inventory, vehicles, world, commands, kv for db and
// server), set as globals; on(event, handler) is in events.h. The code that
// calls into the scripts is apart, in ../events.h and ../commands.h.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Builds the tables players, inventory, vehicles, world, commands, db and
// server in this order; each is filled first and then set as a global. Runs
// while the state is created; may raise a Lua error (out of memory).
void register_api_tables(lua_State* L);

}  // namespace tovrik::lua
