/*
 * Gives scripts four inventory operations that run on the server's database. Each one reads its
 * arguments, charges for a database call and then enters the API frame, which pushes the result or
 * raises the error. Counting and removing hold the state lock for the whole body. Listing and
 * adding take it just around the database call, so that JSON work does not keep other users of the
 * state waiting.
 */
#include "server/lua/api/inventory.h"

#include <optional>
#include <string>
#include <vector>

#include "proto/text.h"
#include "server/db/inventory.h"
#include "server/lua/api/frame.h"
#include "server/lua/convert.h"

namespace tovrik::lua {
namespace {

// One listed stack, its metadata already parsed when it is JSON.
struct ListedItem {
  InventoryItem item;
  // Empty when the stored text does not parse; the script then gets that text as a string.
  std::optional<JsonValue> metadata;
};

int push_integer(lua_State* L, const std::int64_t& value) {
  lua_pushinteger(L, value);
  return 1;
}

int push_flag(lua_State* L, const bool& value) {
  lua_pushboolean(L, value);
  return 1;
}

void push_item_table(lua_State* L, const ListedItem& listed) {
  const InventoryItem& item = listed.item;
  lua_createtable(L, 0, 5);
  set_text_field(L, "item_id", item.item_id);
  set_text_field(L, "label", item.label);
  set_integer_field(L, "qty", item.qty);
  // Both branches leave exactly one value on the stack, which the setfield below stores as
  // metadata.
  if (listed.metadata) {
    push_json(L, *listed.metadata);
  } else {
    lua_pushlstring(L, item.metadata_json.data(), item.metadata_json.size());
  }
  lua_setfield(L, -2, "metadata");
  set_integer_field(L, "updated_at", item.updated_at);
}

int inventory_list(lua_State* L) {
  const std::string_view uid = arg_text(L, 1);
  charge_database_call(L);
  return api_call<std::vector<ListedItem>>(
      L,
      [&]() -> Result<std::vector<ListedItem>> {
        // The lock is released when this returns, before any parsing. The body runs under api_call
        // because api_call_locked would already hold this mutex, and std::mutex cannot be locked
        // twice by one thread.
        auto rows = with_locked_state(L, [&](ServerState& s) { return list_inventory(s.database, uid); });
        if (!rows) return std::move(rows).error();
        // Counted before the rows are converted: 3 rows add 300 instructions. Counting does not
        // raise, so the vectors are destroyed normally and the frame raises the limit error later.
        count_result_rows(L, rows->size());
        std::vector<ListedItem> items;
        items.reserve(rows->size());
        for (InventoryItem& row : *rows) {
          std::optional<JsonValue> metadata = parse_json(row.metadata_json);
          // Must come before the row is moved from below, as it reads the row's text sizes.
          // Metadata that does not parse counts no values but still its bytes: 2 of metadata, 5 of
          // id and 5 of label add 12.
          count_json(L, metadata ? metadata->nodes().size() : 0,
                     row.metadata_json.size() + row.item_id.size() + row.label.size());
          items.push_back(ListedItem{std::move(row), std::move(metadata)});
        }
        return items;
      },
      [](lua_State* L, const std::vector<ListedItem>& items) {
        push_array(L, items, push_item_table);
        return 1;
      });
}

int inventory_count(lua_State* L) {
  const std::string_view uid = arg_text(L, 1);
  const std::string_view item = arg_text(L, 2);
  charge_database_call(L);
  return api_call_locked<std::int64_t>(
      L, [&](ServerState& s) { return read_inventory_qty(s.database, uid, item); }, push_integer);
}

int inventory_add(lua_State* L) {
  const std::string_view uid = arg_text(L, 1);
  const std::string_view item = arg_text(L, 2);
  const std::optional<std::string_view> label = opt_text(L, 3);
  // A fraction is cut toward zero, so 2.9 adds 2. nil raises an error here, unlike the label,
  // which may be nil.
  const lua_Integer amount = arg_truncated_integer(L, 4);
  // A string is taken as JSON text as it is; it must be UTF-8 all the same.
  std::optional<std::string_view> metadata_text;
  const bool metadata_given = !lua_isnoneornil(L, 5);
  // The type is tested first because arg_text would also accept a number; a number goes through
  // lua_to_json instead.
  if (metadata_given && lua_type(L, 5) == LUA_TSTRING) metadata_text = arg_text(L, 5);
  // May raise the limit error, so it stands here, while no object with a destructor exists yet.
  charge_database_call(L);
  return api_call<std::int64_t>(
      L,
      [&]() -> Result<std::int64_t> {
        // Used as it is when the fifth argument is nil or absent.
        std::string metadata = "{}";
        if (metadata_text) {
          metadata = std::string(*metadata_text);
        } else if (metadata_given) {
          JsonWork work;
          auto json = lua_to_json(L, 5, &work);
          // Counted before the result is tested, so a conversion that fails is paid for as well.
          count_json(L, work.values, work.bytes);
          if (!json) return std::move(json).error();
          metadata = std::move(json).value();
        }
        return with_locked_state(L, [&](ServerState& s) {
          return add_inventory_item(s.database, uid, item, label, amount, metadata);
        });
      },
      push_integer);
}

int inventory_remove(lua_State* L) {
  const std::string_view uid = arg_text(L, 1);
  const std::string_view item = arg_text(L, 2);
  const lua_Integer amount = arg_truncated_integer(L, 3);
  charge_database_call(L);
  return api_call_locked<bool>(
      L, [&](ServerState& s) { return remove_inventory_item(s.database, uid, item, amount); }, push_flag);
}

}  // namespace

void add_inventory_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"list", inventory_list},
      {"count", inventory_count},
      {"add", inventory_add},
      {"remove", inventory_remove},
      {nullptr, nullptr},
  };
  // Adds the functions to the table on top of the stack and leaves it there; the null pair ends
  // the list.
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
