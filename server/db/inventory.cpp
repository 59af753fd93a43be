/*
 * Keeps item stacks in the inventory table, adding and removing quantities inside transactions.
 * Adding lets the database sum the old and new quantity and then reads the sum; removing reads
 * first, because the quantity found decides between refusing, deleting and updating. A failed
 * statement returns before the commit, which leaves the old row in place.
 */
#include "server/db/inventory.h"

#include <sqlite3.h>

#include <utility>

#include "proto/text.h"

namespace tovrik {
namespace {

// Finds at most one row, since the upsert's conflict target requires a unique key over player_uid
// and item_id.
constexpr const char* kSelectQty = "SELECT qty FROM inventory WHERE player_uid = ?1 AND item_id = ?2";

}  // namespace

Result<std::int64_t> read_inventory_qty(Database& db, std::string_view player_uid,
                                        std::string_view item_id) {
  auto qty = db.query_int64(kSelectQty, {player_uid, item_id});
  if (!qty) return std::move(qty).error().context("querying inventory_count");
  // The double star unwraps the Result and then the optional, so a missing row must be ruled out
  // first; a stored -3 reads as 0.
  if (!qty->has_value() || **qty <= 0) return std::int64_t{0};
  return **qty;
}

Result<std::int64_t> add_inventory_item(Database& db, std::string_view player_uid,
                                        std::string_view item_id,
                                        std::optional<std::string_view> label,
                                        std::int64_t amount, std::string_view metadata_json) {
  // Stops a negative amount here, as the upsert below would otherwise subtract it from an existing
  // stack.
  if (amount <= 0) return read_inventory_qty(db, player_uid, item_id);

  const std::int64_t now = unix_seconds_now();
  std::string_view stored_label = text::trim(label.value_or(item_id));
  if (stored_label.empty()) stored_label = item_id;
  std::string_view metadata = text::trim(metadata_json);
  if (metadata.empty()) metadata = "{}";

  auto tx = Transaction::begin(db, "starting inv add tx");
  if (!tx) return std::move(tx).error();

  // The name excluded stands for the offered values and inventory.qty for the stored one, so 2
  // added to a stack of 3 gives 5.
  auto upserted = db.execute(
      "INSERT INTO inventory (player_uid, item_id, label, qty, metadata_json, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
      "ON CONFLICT(player_uid, item_id) DO UPDATE SET\n"
      "label = excluded.label,\n"
      "qty = inventory.qty + excluded.qty,\n"
      "metadata_json = excluded.metadata_json,\n"
      "updated_at = excluded.updated_at",
      {player_uid, item_id, stored_label, amount, metadata, now});
  if (!upserted) return std::move(upserted).error().context("upserting inventory item");

  // A sum past the 64-bit range is stored as a real, which does not read back
  // as an integer: the call fails and the rollback keeps the old quantity.
  constexpr const char* read_context = "reading updated inventory qty";
  // Reads inside the same transaction, so the result includes the upsert above and is the new
  // total, not the amount added.
  auto qty = db.query_int64(kSelectQty, {player_uid, item_id});
  if (!qty) return std::move(qty).error().context(read_context);
  if (!qty->has_value()) return Error("no row", SQLITE_DONE).context(read_context);

  if (auto s = tx->commit("committing inv add tx"); !s) return std::move(s).error();
  return **qty;
}

Result<bool> remove_inventory_item(Database& db, std::string_view player_uid,
                                   std::string_view item_id, std::int64_t amount) {
  // Without this test an amount of -2 would pass the size check on a stack of 5 and raise it to 7.
  if (amount <= 0) return false;

  auto tx = Transaction::begin(db, "starting inv remove tx");
  if (!tx) return std::move(tx).error();

  auto qty = db.query_int64(kSelectQty, {player_uid, item_id});
  if (!qty) return std::move(qty).error().context("reading inventory qty for removal");
  if (!qty->has_value() || **qty < amount) {
    tx->rollback();
    return false;
  }

  // The check above leaves qty at or above amount, so a stack that is not equal keeps at least 1
  // and the subtraction cannot overflow.
  if (**qty == amount) {
    auto deleted = db.execute("DELETE FROM inventory WHERE player_uid = ?1 AND item_id = ?2",
                              {player_uid, item_id});
    if (!deleted) return std::move(deleted).error().context("deleting depleted inventory item");
  } else {
    auto updated = db.execute(
        "UPDATE inventory SET qty = ?1, updated_at = ?2 WHERE player_uid = ?3 AND item_id = ?4",
        {**qty - amount, unix_seconds_now(), player_uid, item_id});
    if (!updated) return std::move(updated).error().context("decrementing inventory qty");
  }

  if (auto s = tx->commit("committing inv remove tx"); !s) return std::move(s).error();
  return true;
}

Result<std::vector<InventoryItem>> list_inventory(Database& db, std::string_view player_uid) {
  auto stmt = db.prepare(
      "SELECT player_uid, item_id, label, qty, metadata_json, updated_at\n"
      "FROM inventory WHERE player_uid = ?1 AND qty > 0 ORDER BY item_id ASC");
  if (!stmt) return std::move(stmt).error().context("preparing inventory_list");

  std::vector<InventoryItem> items;
  Status listed = stmt->bind_text(1, player_uid);
  if (listed) {
    // Columns are taken in the order of the SELECT list, so the two must change together. A
    // failure part way drops the items gathered so far, as only the error is returned.
    listed = stmt->for_each_row([&](ColumnReader& r) {
      InventoryItem& item = items.emplace_back();
      r.text(item.player_uid);
      r.text(item.item_id);
      r.text(item.label);
      r.integer(item.qty);
      r.text(item.metadata_json);
      r.integer(item.updated_at);
    });
  }
  if (!listed) return std::move(listed).error().context("querying inventory_list");
  return items;
}

}  // namespace tovrik
