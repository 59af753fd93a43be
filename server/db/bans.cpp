/*
 * Records, removes and reads bans in two places: the banned flag and reason on a players row, and
 * the rows of banned_ips. Each IP function runs a single statement, while a player ban may need
 * two and so wraps them in a transaction. IP texts and reasons are trimmed before binding, but a
 * player UID is matched exactly as given. Both listings share one helper that turns two-column
 * rows into pairs.
 */
#include "server/db/bans.h"

#include <utility>

#include "proto/text.h"

namespace tovrik {

Status ban_player_in_db(Database& db, std::string_view player_uid, std::string_view reason) {
  const std::int64_t now = unix_seconds_now();
  const std::string_view why = text::trim(reason);

  // Every early return below drops tx, which rolls back whatever the statements had done.
  auto tx = Transaction::begin(db, "starting ban tx");
  if (!tx) return std::move(tx).error();

  auto updated = db.execute(
      "UPDATE players SET banned = ?1, ban_reason = ?2, last_seen = ?3 WHERE player_uid = ?4",
      {std::int64_t{1}, why, now, player_uid});
  if (!updated) return std::move(updated).error().context("updating player ban");

  // SQLite counts the rows the WHERE clause matched, even if their values stay the same. Zero
  // therefore means that the UID has no row, and banning a player twice never reaches the INSERT.
  if (*updated == 0) {
    auto inserted = db.execute(
        "INSERT INTO players (player_uid, display_name, first_seen, last_seen, banned, ban_reason)\n"
        "VALUES (?1, ?2, ?3, ?3, 1, ?4)",
        {player_uid, player_uid, now, why});
    if (!inserted) return std::move(inserted).error().context("inserting offline ban record");
  }

  return tx->commit("committing ban tx");
}

Status upsert_ip_ban(Database& db, std::string_view ip, std::string_view reason) {
  auto written = db.execute(
      "INSERT INTO banned_ips (ip, reason, banned_at)\n"
      "VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT(ip) DO UPDATE SET\n"
      "reason = excluded.reason,\n"
      "banned_at = excluded.banned_at",
      {text::trim(ip), text::trim(reason), unix_seconds_now()});
  if (!written) return std::move(written).error().context("inserting IP ban");
  return {};
}

Result<std::int64_t> delete_ip_ban(Database& db, std::string_view ip) {
  return db.execute("DELETE FROM banned_ips WHERE ip = ?1", {text::trim(ip)})
      .context("removing IP ban");
}

Result<std::optional<std::string>> lookup_ip_ban(Database& db, std::string_view ip) {
  return db.query_text("SELECT reason FROM banned_ips WHERE ip = ?1", {text::trim(ip)})
      .context("querying banned_ips");
}

namespace {

// The query must yield two text columns in the order key, reason.
Result<std::vector<StoredBan>> list_bans(Database& db, std::string_view sql, std::string_view what) {
  std::vector<StoredBan> out;
  auto stmt = db.prepare(sql);
  if (!stmt) return std::move(stmt).error().context(cat("listing ", what));
  Status listed = stmt->for_each_row([&](ColumnReader& r) {
    StoredBan ban;
    r.text(ban.first);
    r.text(ban.second);
    // A row with an unreadable column is still pushed here, but for_each_row then returns the
    // reader's error and the whole list is dropped, so callers get no partial result.
    out.push_back(std::move(ban));
  });
  if (!listed) return std::move(listed).error().context(cat("listing ", what));
  return out;
}

}  // namespace

Result<std::vector<StoredBan>> list_ip_bans(Database& db) {
  return list_bans(db, "SELECT ip, reason FROM banned_ips", "banned_ips");
}

Result<std::vector<StoredBan>> list_player_bans(Database& db) {
  return list_bans(db, "SELECT player_uid, ban_reason FROM players WHERE banned != 0", "banned players");
}

}  // namespace tovrik
