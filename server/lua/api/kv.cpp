/*
 * Gives scripts a key/value store whose values are kept as JSON text, and a read-only look at the
 * server along with its log. The script functions read their arguments first, then pass on a work
 * step that yields a Result and a push step that turns the value into Lua values and returns how
 * many it pushed. The db functions hold the state lock only around the row access, so JSON is
 * parsed and built outside it. server_info copies what it needs under the lock, and its push step
 * uses only that copy.
 */
#include "server/lua/api/kv.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/db/server_kv.h"
#include "server/log.h"
#include "server/lua/api/frame.h"
#include "server/lua/convert.h"

namespace tovrik::lua {
namespace {

// What db.get hands back: nothing stored, a JSON value, or stored text that
// is not readable JSON (returned as it is).
using StoredValue = std::variant<std::monostate, JsonValue, std::string>;

int db_get(lua_State* L) {
  const std::string_view ns = arg_text(L, 1);
  const std::string_view key = arg_text(L, 2);
  charge_database_call(L);
  return api_call<StoredValue>(
      L,
      [&]() -> Result<StoredValue> {
        auto stored = with_locked_state(L, [&](ServerState& s) { return read_server_kv(s.database, ns, key); });
        // Two layers are told apart here: a failed read is an error, while a read that worked but
        // found nothing becomes the empty state and reaches the script as nil.
        if (!stored) return std::move(stored).error();
        if (!stored->has_value()) return StoredValue{};
        auto value = parse_json(**stored);
        // Must run before the text is moved out below, since it needs its size. Text that does not
        // parse is counted too: 500 bytes of it count as 0 nodes and 500 bytes.
        count_json(L, value ? value->nodes().size() : 0, (*stored)->size());
        if (value) return StoredValue{std::move(*value)};
        return StoredValue{std::move(**stored)};
      },
      [](lua_State* L, const StoredValue& stored) {
        if (const auto* value = std::get_if<JsonValue>(&stored)) {
          push_json(L, *value);
        } else if (const auto* text = std::get_if<std::string>(&stored)) {
          lua_pushlstring(L, text->data(), text->size());
        } else {
          lua_pushnil(L);
        }
        return 1;
      });
}

int db_set(lua_State* L) {
  const std::string_view ns = arg_text(L, 1);
  const std::string_view key = arg_text(L, 2);
  // A missing or nil third argument deletes the key. The value false is neither, so it is stored.
  const bool remove = lua_isnoneornil(L, 3);
  charge_database_call(L);
  return api_call<NoValue>(
      L,
      [&]() -> Result<NoValue> {
        std::string json;
        if (!remove) {
          JsonWork work;
          auto converted = lua_to_json(L, 3, &work);
          // Counted before the result is looked at, so a refused conversion still counts for the
          // values and bytes recorded in work. The conversion also comes before the lock is taken,
          // and its failure leaves the stored row as it was.
          count_json(L, work.values, work.bytes);
          if (!converted) return std::move(converted).error();
          json = std::move(converted).value();
        }
        Status written = with_locked_state(L, [&](ServerState& s) {
          return remove ? delete_server_kv(s.database, ns, key) : upsert_server_kv(s.database, ns, key, json);
        });
        if (!written) return std::move(written).error();
        return NoValue{};
      },
      push_nothing);
}

// The copy of what server.info shows, taken under the lock.
struct ServerInfo {
  std::string name;
  std::string description;
  std::string tags;
  std::string version;
  lua_Integer max_players = 0;
  lua_Integer player_count = 0;
  std::vector<std::string> resources;
};

int server_info(lua_State* L) {
  return api_call_locked<ServerInfo>(
      L,
      [&](ServerState& s) -> Result<ServerInfo> {
        ServerInfo info{s.name, s.description, s.tags, s.version, s.max_players,
                        static_cast<lua_Integer>(s.sessions.size()), {}};
        info.resources.reserve(s.resources.size());
        for (const LoadedResource& r : s.resources) info.resources.push_back(r.name);
        return info;
      },
      [](lua_State* L, const ServerInfo& info) {
        // Room for the seven fields set below; a new field should raise this number.
        lua_createtable(L, 0, 7);
        set_text_field(L, "name", info.name);
        set_text_field(L, "description", info.description);
        set_text_field(L, "tags", info.tags);
        set_integer_field(L, "max_players", info.max_players);
        set_integer_field(L, "player_count", info.player_count);
        set_text_field(L, "version", info.version);
        push_array(L, info.resources, [](lua_State* L, const std::string& name) {
          lua_pushlstring(L, name.data(), name.size());
        });
        // push_array has left the list on top, so the info table is now at -2; lua_setfield pops
        // the list and leaves the info table as the one result.
        lua_setfield(L, -2, "resources");
        return 1;
      });
}

int server_log(lua_State* L) {
  // No more than a log line holds is read.
  const std::string_view message = arg_text_prefix(L, 1, kMaxLogLinePartBytes);
  return api_call<NoValue>(
      L,
      [&]() -> Result<NoValue> {
        log_line(vm_context(L).server_state, cat("[lua] ", message));
        return NoValue{};
      },
      push_nothing);
}

}  // namespace

void add_db_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"get", db_get},
      {"set", db_set},
      {nullptr, nullptr},
  };
  // The null entry ends the list and 0 means no upvalues; the table being filled stays on top of
  // the stack for the caller.
  luaL_setfuncs(L, functions, 0);
}

void add_server_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"log", server_log},
      {"info", server_info},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
