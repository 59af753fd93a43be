/*
 * Installs a C function as a global that files script handlers in lists, one list per event key.
 */
#include "server/lua/api/events.h"

#include <lua.hpp>

#include "server/lua/api/frame.h"
#include "server/lua/runtime.h"

namespace tovrik::lua {

namespace {

// on(event, handler)
int l_on(lua_State* L) {
  // A number is turned into its string in place, so event 5 is filed under "5".
  arg_text(L, 1);
  arg_function(L, 2);
  if (lua_getglobal(L, kHandlersGlobal) != LUA_TTABLE) {
    return luaL_error(L, "global '%s' is not a table", kHandlersGlobal);
  }
  const int handlers = lua_gettop(L);
  lua_pushvalue(L, 1);
  if (lua_gettable(L, handlers) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_settable(L, handlers);
  }
  // With two handlers stored, n is 2 and the new one lands at index 3.
  const lua_Unsigned n = lua_rawlen(L, -1);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, static_cast<lua_Integer>(n + 1));
  return 0;
}

}  // namespace

void install_on(lua_State* L) {
  lua_pushcfunction(L, l_on);
  lua_setglobal(L, "on");
}

}  // namespace tovrik::lua
