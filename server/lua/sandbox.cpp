#include "server/lua/sandbox.h"

#include <lua.hpp>

#include "server/lua/base_functions.h"
#include "server/lua/runtime.h"

namespace tovrik::lua {

namespace {

// setmetatable as the base library has it, refusing a metatable with a __gc
// field (any value marks the table for finalization).
int guarded_setmetatable(lua_State* L) {
  const int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) {
    return luaL_error(L, "cannot change a protected metatable");
  }
  if (t == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    const bool has_gc = lua_rawget(L, 2) != LUA_TNIL;
    lua_pop(L, 1);
    if (has_gc) return luaL_error(L, "__gc metamethods are disallowed in sandbox");
  }
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// coroutine.close through the library's own, with a bound on nesting.
int guarded_coroutine_close(lua_State* L) {
  VmContext& context = vm_context(L);
  if (context.close_depth >= kMaxCloseDepth) {
    return luaL_error(L, "coroutine.close nested too deeply");
  }
  const int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  ++context.close_depth;
  const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
  --context.close_depth;
  if (status != LUA_OK) return lua_error(L);
  return lua_gettop(L);
}

void set_global_nil(lua_State* L, const char* name) {
  lua_pushnil(L);
  lua_setglobal(L, name);
}

void strip_package(lua_State* L) {
  if (lua_getglobal(L, LUA_LOADLIBNAME) != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  const int package = lua_gettop(L);
  lua_pushnil(L);
  lua_setfield(L, package, "loadlib");
  lua_pushliteral(L, "");
  lua_setfield(L, package, "cpath");
  lua_pushliteral(L, "");
  lua_setfield(L, package, "path");
  // searchpath opens files of its own.
  lua_pushnil(L);
  lua_setfield(L, package, "searchpath");
  if (lua_getfield(L, package, "searchers") == LUA_TTABLE) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (lua_Integer i = 2; i <= n; ++i) {
      lua_pushnil(L);
      lua_rawseti(L, -2, i);
    }
  }
  lua_pop(L, 2);
}

void guard_coroutine_close(lua_State* L) {
  if (lua_getglobal(L, LUA_COLIBNAME) != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  if (lua_getfield(L, -1, "close") == LUA_TFUNCTION) {
    lua_pushcclosure(L, guarded_coroutine_close, 1);
    lua_setfield(L, -2, "close");
  } else {
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

}  // namespace

void apply_sandbox(lua_State* L) {
  set_global_nil(L, "dofile");
  set_global_nil(L, "loadfile");
  set_global_nil(L, "io");
  set_global_nil(L, "debug");
  install_sandboxed_load(L);
  strip_package(L);
  lua_pushcfunction(L, guarded_setmetatable);
  lua_setglobal(L, "setmetatable");
  guard_coroutine_close(L);
}

}  // namespace tovrik::lua
