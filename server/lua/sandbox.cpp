#include "server/lua/sandbox.h"

#include <lua.hpp>

#include <string_view>

#include "server/lua/api/base.h"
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

// A message handler of xpcall runs where the error was raised. When that is the
// count hook, Lua runs it with hooks off: no instruction of it would be
// counted. So the script's handler runs only while the budget lasts; after
// that the error passes through unchanged.
int metered_message_handler(lua_State* L) {
  if (instruction_budget_spent(vm_context(L))) {
    lua_settop(L, 1);
    return 1;
  }
  const int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, 1);
  return 1;
}

int finish_call(lua_State* L, int, lua_KContext) { return lua_gettop(L); }

// xpcall(f, msgh, ...) through the library's own, with msgh metered.
int guarded_xpcall(lua_State* L) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, metered_message_handler, 1);
  lua_replace(L, 2);
  const int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  // With a continuation, so a coroutine may still yield inside the call.
  lua_callk(L, nargs, LUA_MULTRET, 0, finish_call);
  return finish_call(L, LUA_OK, 0);
}

// coroutine.create and coroutine.wrap through the library's own: the new
// coroutine gets its own hook step, and its creation is counted.
int metered_coroutine_create(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, 1);
  lua_State* thread = lua_tothread(L, -1);
  if (thread == nullptr) return luaL_error(L, "coroutine.create did not make a coroutine");
  meter_coroutine(thread);
  charge_instructions(L, kCoroutineHookInstructions);
  return 1;
}

int metered_coroutine_wrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const int nargs = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, 1);
  // The wrapping function holds its coroutine as its one upvalue.
  lua_State* thread = nullptr;
  if (lua_getupvalue(L, -1, 1) != nullptr) {
    thread = lua_tothread(L, -1);
    lua_pop(L, 1);
  }
  if (thread == nullptr) return luaL_error(L, "coroutine.wrap did not make a coroutine");
  meter_coroutine(thread);
  charge_instructions(L, kCoroutineHookInstructions);
  return 1;
}

// Replaces table[name] (the table on top of the stack) by `guard` holding the
// original as its upvalue, when the original is a function.
void guard_field(lua_State* L, const char* name, lua_CFunction guard) {
  if (lua_getfield(L, -1, name) == LUA_TFUNCTION) {
    lua_pushcclosure(L, guard, 1);
    lua_setfield(L, -2, name);
  } else {
    lua_pop(L, 1);
  }
}

bool is_sandbox_global(std::string_view name) {
  for (const SandboxGlobal& allowed : kSandboxGlobals) {
    if (allowed.name == name) return true;
  }
  return false;
}

// Removes every global that kSandboxGlobals does not name.
void keep_only_sandbox_globals(lua_State* L) {
  lua_pushglobaltable(L);
  const int globals = lua_gettop(L);
  lua_newtable(L);  // the names to remove
  const int doomed = lua_gettop(L);
  lua_Integer count = 0;
  lua_pushnil(L);
  while (lua_next(L, globals) != 0) {
    lua_pop(L, 1);
    std::size_t len = 0;
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    if (name == nullptr || !is_sandbox_global(std::string_view(name, len))) {
      lua_pushvalue(L, -1);
      lua_rawseti(L, doomed, ++count);
    }
  }
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, doomed, i);
    lua_pushnil(L);
    lua_rawset(L, globals);
  }
  lua_pop(L, 2);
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

void guard_coroutine_library(lua_State* L) {
  if (lua_getglobal(L, LUA_COLIBNAME) != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  guard_field(L, "close", guarded_coroutine_close);
  guard_field(L, "create", metered_coroutine_create);
  guard_field(L, "wrap", metered_coroutine_wrap);
  lua_pop(L, 1);
}

void guard_xpcall(lua_State* L) {
  lua_pushglobaltable(L);
  guard_field(L, "xpcall", guarded_xpcall);
  lua_pop(L, 1);
}

}  // namespace

void apply_sandbox(lua_State* L) {
  install_sandboxed_load(L);
  strip_package(L);
  lua_pushcfunction(L, guarded_setmetatable);
  lua_setglobal(L, "setmetatable");
  guard_coroutine_library(L);
  guard_xpcall(L);
  install_bounded_print(L);
  keep_only_sandbox_globals(L);
}

}  // namespace tovrik::lua
