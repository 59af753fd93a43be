// The players table: lookups of connected players and the effects scripts
// ask for (notices, chat, teleports, kicks, bans), queued for the worker; and
// the player table they hand back, which events and commands hand to their
// handlers too.
#pragma once

#include "server/state.h"

struct lua_State;

namespace tovrik::lua {

// Pushes a new player table with the 15 keys id, uid, name, role, cash, bank,
// xp, level, x, y, z, heading, in_vehicle, veh_model and dead. For protected
// code only: it raises on out of memory.
void push_player_table(lua_State* L, const PlayerSession& session);

// Adds all, get, kick, ban, notify, chat, broadcast and teleport, in this
// order, to the table on top of the stack.
void add_players_functions(lua_State* L);

}  // namespace tovrik::lua
