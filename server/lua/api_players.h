// The players table: lookups of connected players and the effects scripts
// ask for (notices, chat, teleports, kicks, bans), queued for the worker.
#pragma once

struct lua_State;

namespace tovrik::lua {

// Adds all, get, kick, ban, notify, chat, broadcast and teleport, in this
// order, to the table on top of the stack.
void add_players_functions(lua_State* L);

}  // namespace tovrik::lua
