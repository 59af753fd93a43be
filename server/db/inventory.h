// Item stacks of players: one inventory row per (player UID, item id), matched
// exactly as given. Every write for a UID without a players row fails on the
// foreign key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

struct InventoryItem {
  std::string player_uid;
  std::string item_id;
  std::string label;
  std::int64_t qty = 0;
  std::string metadata_json;
  std::int64_t updated_at = 0;  // Unix seconds

  bool operator==(const InventoryItem&) const = default;
};

// The stack's quantity; 0 when there is no stack or its quantity is 0 or less.
Result<std::int64_t> read_inventory_qty(Database& db, std::string_view player_uid,
                                        std::string_view item_id);

// Adds `amount` to the stack (creating it) in one transaction and returns the
// quantity afterwards; label, metadata and time are replaced. The label is
// trimmed (the item id when not given or blank), the metadata text trimmed
// ("{}" when blank). An amount of 0 or less writes nothing and returns the
// current quantity.
Result<std::int64_t> add_inventory_item(Database& db, std::string_view player_uid,
                                        std::string_view item_id,
                                        std::optional<std::string_view> label,
                                        std::int64_t amount, std::string_view metadata_json);

// Takes `amount` away in one transaction: false (nothing changed) when the
// amount is 0 or less, or the stack is missing or smaller; a stack that
// reaches 0 is deleted.
Result<bool> remove_inventory_item(Database& db, std::string_view player_uid,
                                   std::string_view item_id, std::int64_t amount);

// The player's stacks with a quantity above 0, by item id in byte order.
Result<std::vector<InventoryItem>> list_inventory(Database& db, std::string_view player_uid);

}  // namespace tovrik
