#include "server/lua/api/base.h"

#include <lua.hpp>

#include <chrono>
#include <cstdio>

#include "proto/text.h"
#include "server/db/database.h"
#include "server/log.h"
#include "server/lua/api/cost.h"
#include "server/lua/api/frame.h"
#include "server/lua/runtime.h"

namespace tovrik::lua {

namespace {

constexpr char kEscape = 27;  // first byte of every precompiled chunk

// The reader load is given, wrapped: each piece it returns counts as the
// source text it is.
int counted_reader(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_call(L, 0, 1);
  if (lua_type(L, -1) == LUA_TSTRING) charge_instructions(L, lua_rawlen(L, -1) * kChunkInstructionsPerByte);
  return 1;
}

// load(chunk [, chunkname [, mode [, env]]]), always compiling as text; the
// source text counts against the instruction budget as it is compiled.
int sandboxed_load(lua_State* L) {
  const bool has_name = !lua_isnoneornil(L, 2);
  const std::optional<std::string_view> mode = opt_text(L, 3);
  const bool has_env = !lua_isnoneornil(L, 4);
  const int chunk_type = lua_type(L, 1);
  if (chunk_type != LUA_TSTRING && chunk_type != LUA_TFUNCTION) {
    return luaL_error(L, "load() chunk must be a text string or reader function");
  }
  if (chunk_type == LUA_TSTRING) {
    std::size_t len = 0;
    const char* chunk = lua_tolstring(L, 1, &len);
    if (len > 0 && chunk[0] == kEscape) {
      return luaL_error(L, "binary Lua bytecode is disallowed in sandbox");
    }
    charge_instructions(L, len * kChunkInstructionsPerByte);
  }
  if (mode && mode->find('b') != std::string_view::npos) {
    return luaL_error(L, "binary mode ('b') is disallowed in sandboxed load()");
  }
  const int base = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (chunk_type == LUA_TFUNCTION) lua_pushcclosure(L, counted_reader, 1);
  if (has_name) {
    lua_pushvalue(L, 2);
  } else {
    lua_pushnil(L);
  }
  lua_pushliteral(L, "t");
  if (has_env) lua_pushvalue(L, 4);
  lua_call(L, has_env ? 4 : 3, LUA_MULTRET);
  return lua_gettop(L) - base;
}

// os.time(): whole seconds since 1970-01-01 UTC (0 for an earlier clock).
int os_time(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(unix_seconds_now()));
  return 1;
}

// os.clock(): real seconds since the worker started (not processor time).
int os_clock(lua_State* L) {
  const auto elapsed = std::chrono::steady_clock::now() - vm_context(L).start_instant;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  lua_pushnumber(L, ns <= 0 ? 0.0
                            : static_cast<lua_Number>(ns / 1'000'000'000) +
                                  static_cast<lua_Number>(ns % 1'000'000'000) / 1e9);
  return 1;
}

int os_difftime(lua_State* L) {
  const lua_Number t2 = luaL_checknumber(L, 1);
  const lua_Number t1 = luaL_checknumber(L, 2);
  lua_pushnumber(L, t2 - t1);
  return 1;
}

int lua_joaat(lua_State* L) {
  const std::string_view text = arg_text(L, 1);
  charge_text(L, text.size());  // the trim and the hash read it once more
  lua_pushinteger(L, static_cast<lua_Integer>(joaat_hash(text)));
  return 1;
}

// print(...): every value through tostring, tabs between, one line on
// standard output, flushed; the line cut and marked past the log-line bound.
int bounded_print(lua_State* L) {
  const int n = lua_gettop(L);
  std::size_t room = kMaxLogLineBytes;
  bool cut = false;
  for (int i = 1; i <= n && !cut; ++i) {
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    std::string_view piece(s, len);
    if (i > 1) {
      if (room == 0) {
        cut = true;
        break;
      }
      std::fputc('\t', stdout);
      --room;
    }
    if (piece.size() > room) {
      piece = text::cut_at_boundary(piece, room);
      cut = true;
    }
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    room -= piece.size();
    lua_pop(L, 1);
  }
  if (cut) std::fwrite(kLogLineCutMarker.data(), 1, kLogLineCutMarker.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

std::uint32_t joaat_hash(std::string_view input) {
  std::uint32_t h = 0;
  for (char c : text::trim(input)) {
    h += static_cast<unsigned char>(text::ascii_lower(c));
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

void install_sandboxed_load(lua_State* L) {
  if (lua_getglobal(L, "load") != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, sandboxed_load, 1);
  lua_setglobal(L, "load");
}

void install_os_table(lua_State* L) {
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, os_time);
  lua_setfield(L, -2, "time");
  lua_pushcfunction(L, os_clock);
  lua_setfield(L, -2, "clock");
  lua_pushcfunction(L, os_difftime);
  lua_setfield(L, -2, "difftime");
  lua_setglobal(L, "os");
}

void install_joaat(lua_State* L) {
  lua_pushcfunction(L, lua_joaat);
  lua_setglobal(L, "joaat");
}

void install_bounded_print(lua_State* L) {
  lua_pushcfunction(L, bounded_print);
  lua_setglobal(L, "print");
}

}  // namespace tovrik::lua
