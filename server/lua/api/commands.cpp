#include "server/lua/api/commands.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>

#include "proto/text.h"
#include "server/lua/api/cost.h"
#include "server/lua/api/frame.h"
#include "server/lua/commands.h"
#include "server/lua/runtime.h"

namespace tovrik::lua {

namespace {

void push_ascii_lower(lua_State* L, std::string_view text) {
  luaL_Buffer buffer;
  char* out = luaL_buffinitsize(L, &buffer, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = text::ascii_lower(text[i]);
  }
  luaL_pushresultsize(&buffer, text.size());
}

int commands_table_error(lua_State* L) {
  return luaL_error(L, "global '%s' is not a table", kCommandsGlobal);
}

// Whether the value at `index` reads as text: a string of valid UTF-8 or a number.
bool is_text_value(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TNUMBER) return true;
  if (type != LUA_TSTRING) return false;
  std::size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return text::is_valid_utf8(std::string_view(s, len));
}

// The length of a string value (0 for anything else, which is not read).
std::size_t text_length(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TSTRING ? lua_rawlen(L, index) : 0;
}

// What one listed command costs besides its texts: reading its entry, making
// its row, sorting it in.
constexpr std::uint64_t kListedCommandInstructions = 40;

struct ListRow {
  const char* name;
  std::size_t len;
  lua_Integer row;
};

bool row_less(const ListRow& a, const ListRow& b) {
  const int c = std::memcmp(a.name, b.name, std::min(a.len, b.len));
  return c != 0 ? c < 0 : a.len < b.len;
}

// commands.register(name, help, handler)
int commands_register(lua_State* L) {
  const std::string_view name = arg_text(L, 1);
  arg_text(L, 2);
  arg_function(L, 3);
  const std::string_view core = command_name_core(name);
  if (core.empty()) return luaL_error(L, "command name cannot be empty");
  push_ascii_lower(L, core);
  const int key = lua_gettop(L);
  if (lua_getglobal(L, kCommandsGlobal) != LUA_TTABLE) return commands_table_error(L);
  const int commands = lua_gettop(L);
  lua_pushvalue(L, key);
  lua_createtable(L, 0, 3);
  lua_pushvalue(L, key);
  lua_setfield(L, -2, "name");
  lua_pushvalue(L, 2);
  lua_setfield(L, -2, "help");
  lua_pushvalue(L, 3);
  lua_setfield(L, -2, "handler");
  lua_settable(L, commands);
  return 0;
}

// commands.list()
int commands_list(lua_State* L) {
  lua_settop(L, 0);
  if (lua_getglobal(L, kCommandsGlobal) != LUA_TTABLE) return commands_table_error(L);  // 1
  lua_newtable(L);  // 2: the rows in table order
  lua_Integer count = 0;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    // Each entry is work for the call: its row, and the texts checked below.
    charge_instructions(L, kListedCommandInstructions + text_length(L, -2) / kTextBytesPerInstruction);
    if (!is_text_value(L, -2)) return luaL_error(L, "command name is not text");
    if (lua_type(L, -1) != LUA_TTABLE) return luaL_error(L, "command entry is not a table");
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, -3);
    lua_tostring(L, -1);  // a number key becomes its text (on the copy)
    lua_setfield(L, -2, "name");
    lua_getfield(L, -2, "help");
    charge_text(L, text_length(L, -1));
    if (is_text_value(L, -1)) {
      lua_tostring(L, -1);
    } else {
      lua_pop(L, 1);
      lua_pushliteral(L, "");
    }
    lua_setfield(L, -2, "help");
    lua_rawseti(L, 2, ++count);
    lua_pop(L, 1);
  }

  // Sort by name, byte-wise, through an index kept in scratch memory the
  // collector owns (nothing to free if a later push raises).
  auto* rows = static_cast<ListRow*>(
      lua_newuserdatauv(L, sizeof(ListRow) * static_cast<std::size_t>(count), 0));
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_rawgeti(L, 2, i);
    lua_getfield(L, -1, "name");
    std::size_t len = 0;
    const char* name = lua_tolstring(L, -1, &len);  // kept alive by the row table
    rows[i - 1] = ListRow{name, len, i};
    lua_pop(L, 2);
  }
  std::sort(rows, rows + count, row_less);
  lua_createtable(L, static_cast<int>(count), 0);
  for (lua_Integer i = 0; i < count; ++i) {
    lua_rawgeti(L, 2, rows[i].row);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

}  // namespace

void push_commands_table(lua_State* L) {
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, commands_register);
  lua_setfield(L, -2, "register");
  lua_pushcfunction(L, commands_list);
  lua_setfield(L, -2, "list");
}

}  // namespace tovrik::lua
