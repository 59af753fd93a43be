// The money functions of the players table: a connected player's cash and
// bank, kept in the session and written through to the player's row.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Adds get_money, set_money and give_money, in this order, to the table on
// top of the stack.
void add_money_functions(lua_State* L);

}  // namespace tovrik::lua
