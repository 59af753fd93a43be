/*
 * Reads and overwrites the last_ip column of one player's row, with a single statement each way.
 */
#include "server/db/last_ip.h"

#include <utility>

#include "proto/text.h"

namespace tovrik {

Result<std::optional<std::string>> read_last_ip(Database& db, std::string_view player_uid) {
  auto stored = db.query_text("SELECT last_ip FROM players WHERE player_uid = ?1", {player_uid});
  if (!stored) return std::move(stored).error().context("querying player last_ip");
  // Trims only to test for blankness; a text with content is returned as stored, spaces included,
  // by handing back the query's own result.
  if (!stored->has_value() || text::trim(**stored).empty()) return std::optional<std::string>();
  return stored;
}

Status update_last_ip(Database& db, std::string_view player_uid, std::string_view ip) {
  auto updated = db.execute("UPDATE players SET last_ip = ?1 WHERE player_uid = ?2",
                            {text::trim(ip), player_uid});
  if (!updated) return std::move(updated).error().context("updating player last_ip");
  return {};
}

}  // namespace tovrik
