// The inventory table: players' persistent item stacks, named by player UID.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Adds list, count, add and remove, in this order, to the table on top of the
// stack.
void add_inventory_functions(lua_State* L);

}  // namespace tovrik::lua
