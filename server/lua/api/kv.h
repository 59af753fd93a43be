// The db table (the scripts' persistent key/value store, values kept as JSON)
// and the server table (server information and the script log).
#pragma once

struct lua_State;

namespace tovrik::lua {

// Adds get and set, in this order, to the table on top of the stack.
void add_db_functions(lua_State* L);

// Adds log and info, in this order, to the table on top of the stack.
void add_server_functions(lua_State* L);

}  // namespace tovrik::lua
