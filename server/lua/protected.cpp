/*
 * Runs C++ functions inside Lua's protected mode and turns whatever error comes out into text.
 * `run_protected` packs a function and its data into a job on the C++ stack, passes it to
 * `lua_pcall` through `run_job`, and reports a result count or a negative code. The message
 * handlers make the error object a string while still inside Lua; `error_text` then copies it out.
 */
#include "server/lua/protected.h"

#include <lua.hpp>

#include "server/log.h"
#include "server/lua/runtime.h"
#include "server/state.h"

namespace tovrik::lua {

namespace {

struct ProtectedJob {
  ProtectedFn fn;
  void* data;
};

int run_job(lua_State* L) {
  auto* job = static_cast<ProtectedJob*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return job->fn(L, job->data);
}

// Leaves the error object at index 1 as a string.
void make_message_text(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) return;
  // A `__tostring` that returns a non-string leaves its result on the stack. The branches below
  // push over it, so `lua_replace` still moves the right value, the top one, to index 1.
  if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
    lua_replace(L, 1);
    return;
  }
  if (lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushvalue(L, 1);
    lua_tostring(L, -1);  // converts the copy in place
  } else {
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_replace(L, 1);
}

}  // namespace

int run_protected(lua_State* L, ProtectedFn fn, void* data) noexcept {
  if (!lua_checkstack(L, 3)) return kProtectedNoStack;
  const int base = lua_gettop(L);
  ProtectedJob job{fn, data};
  lua_pushcfunction(L, run_job);
  lua_pushlightuserdata(L, &job);
  const int status = lua_pcall(L, 1, LUA_MULTRET, 0);
  collect_after_memory_limit(L);
  if (status != LUA_OK) return kProtectedError;
  return lua_gettop(L) - base;
}

int message_text_handler(lua_State* L) {
  make_message_text(L);
  lua_settop(L, 1);
  return 1;
}

int traceback_handler(lua_State* L) {
  make_message_text(L);
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

std::string error_text(lua_State* L, int index) {
  std::size_t len = 0;
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* s = lua_tolstring(L, index, &len);
    return std::string(log_line_part(std::string_view(s, len)));
  }
  return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

}  // namespace tovrik::lua
