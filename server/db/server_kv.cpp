/*
 * Reads, writes and deletes single values by namespace and key, each call running one statement of
 * its own.
 */
#include "server/db/server_kv.h"

#include <utility>

namespace tovrik {

Result<std::optional<std::string>> read_server_kv(Database& db, std::string_view ns,
                                                  std::string_view key) {
  // A missing entry passes through as an empty optional; the context goes with a failure.
  return db
      .query_text("SELECT value_json FROM server_kv WHERE namespace = ?1 AND key = ?2", {ns, key})
      .context("reading server_kv");
}

Status upsert_server_kv(Database& db, std::string_view ns, std::string_view key,
                        std::string_view value_json) {
  // A conflict on the key turns the insert into an update in the same statement, so no lookup has
  // to come first.
  auto written = db.execute(
      "INSERT INTO server_kv (namespace, key, value_json, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4)\n"
      "ON CONFLICT(namespace, key) DO UPDATE SET\n"
      "value_json = excluded.value_json,\n"
      "updated_at = excluded.updated_at",
      {ns, key, value_json, unix_seconds_now()});
  if (!written) return std::move(written).error().context("writing server_kv");
  return {};
}

Status delete_server_kv(Database& db, std::string_view ns, std::string_view key) {
  auto deleted = db.execute("DELETE FROM server_kv WHERE namespace = ?1 AND key = ?2", {ns, key});
  if (!deleted) return std::move(deleted).error().context("deleting server_kv");
  return {};
}

}  // namespace tovrik
