/*
 * Stores the table built by push_commands_table as the global named commands.
 */
#include "server/lua/api.h"

#include <lua.hpp>

#include "server/lua/commands.h"

namespace tovrik::lua {

void register_api_tables(lua_State* L) {
  push_commands_table(L);
  lua_setglobal(L, "commands");
}

}  // namespace tovrik::lua
