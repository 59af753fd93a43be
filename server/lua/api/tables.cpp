/*
 * Builds the global tables that scripts call. Each table is left on top of the stack while it is
 * filled, and lua_setglobal then pops it, so the next one starts from the same stack height.
 */
#include "server/lua/api/tables.h"

#include <lua.hpp>

#include "server/lua/api/commands.h"
#include "server/lua/api/inventory.h"
#include "server/lua/api/kv.h"
#include "server/lua/api/money.h"
#include "server/lua/api/players.h"
#include "server/lua/api/vehicles.h"
#include "server/lua/api/world.h"

namespace tovrik::lua {

void register_api_tables(lua_State* L) {
  lua_newtable(L);
  add_players_functions(L);
  // Shares the players table, so a name used in both lists would end up with the money function.
  add_money_functions(L);
  lua_setglobal(L, "players");

  lua_newtable(L);
  add_inventory_functions(L);
  lua_setglobal(L, "inventory");

  lua_newtable(L);
  add_vehicles_functions(L);
  lua_setglobal(L, "vehicles");

  lua_newtable(L);
  add_world_functions(L);
  lua_setglobal(L, "world");

  push_commands_table(L);
  lua_setglobal(L, "commands");

  lua_newtable(L);
  add_db_functions(L);
  lua_setglobal(L, "db");

  lua_newtable(L);
  add_server_functions(L);
  lua_setglobal(L, "server");
}

}  // namespace tovrik::lua
