/*
 * Loads, creates and saves player records. A login looks the row up and then updates or inserts it
 * in one transaction, returning a record that mirrors what was written without reading it again.
 * Batch saving runs one prepared UPDATE for record after record inside one transaction. The SQL
 * texts, the row reader and the bound value lists match by position alone, so a new column has to
 * be added to them together.
 */
#include "server/db/players.h"

#include <utility>

#include "proto/text.h"

namespace tovrik {
namespace {

constexpr const char* kSelectPlayer =
    "SELECT player_uid, display_name, first_seen, last_seen, banned, ban_reason,\n"
    "role, cash, bank, xp, level, last_x, last_y, last_z, last_heading,\n"
    "model_hash, outfit_json, kv_json\n"
    "FROM players WHERE player_uid = ?1";

// The literals equal the defaults of PlayerRecord, which is what lets login_player return its own
// record for a new player.
constexpr const char* kInsertPlayer =
    "INSERT INTO players (\n"
    "player_uid, display_name, first_seen, last_seen, banned, ban_reason,\n"
    "role, cash, bank, xp, level, last_x, last_y, last_z, last_heading,\n"
    "model_hash, outfit_json, kv_json\n"
    ") VALUES (?1, ?2, ?3, ?4, 0, '', ?5, ?6, ?7, ?8, ?9, 0.0, 0.0, 0.0, 0.0, 0, '{}', '{}')";

constexpr const char* kSavePlayer =
    "UPDATE players SET\n"
    "display_name = ?1,\n"
    "last_seen = ?2,\n"
    "role = ?3,\n"
    "cash = ?4,\n"
    "bank = ?5,\n"
    "xp = ?6,\n"
    "level = ?7,\n"
    "last_x = ?8,\n"
    "last_y = ?9,\n"
    "last_z = ?10,\n"
    "last_heading = ?11,\n"
    "model_hash = ?12,\n"
    "outfit_json = ?13,\n"
    "kv_json = ?14\n"
    "WHERE player_uid = ?15";

void read_player_row(ColumnReader& r, PlayerRecord& out) {
  r.text(out.player_uid);
  r.text(out.display_name);
  r.integer(out.first_seen);
  r.integer(out.last_seen);
  r.flag(out.banned);
  r.text(out.ban_reason);
  r.text(out.role);
  r.integer(out.cash);
  r.integer(out.bank);
  r.integer(out.xp);
  r.integer(out.level);
  r.position(out.last_x);
  r.position(out.last_y);
  r.position(out.last_z);
  r.position(out.last_heading);
  r.integer(out.model_hash);
  r.text(out.outfit_json);
  r.text(out.kv_json);
}

}  // namespace

Result<std::optional<PlayerRecord>> fetch_player(Database& db, std::string_view player_uid) {
  PlayerRecord record;
  auto found = db.query_first_row(kSelectPlayer, {player_uid},
                                  [&](ColumnReader& r) { read_player_row(r, record); });
  if (!found) return std::move(found).error();
  // No row is a success with an empty optional, kept apart from a failed query; record still holds
  // only defaults then.
  if (!*found) return std::optional<PlayerRecord>();
  return std::optional<PlayerRecord>(std::move(record));
}

Result<PlayerLogin> login_player(Database& db, std::string_view player_uid,
                                 std::string_view display_name) {
  const std::int64_t now = unix_seconds_now();
  std::string name(text::trim(display_name));
  if (name.empty()) name = "Player";

  auto tx = Transaction::begin(db, "starting login tx");
  if (!tx) return std::move(tx).error();

  auto existing = fetch_player(db, player_uid);
  if (!existing) return std::move(existing).error().context("checking existing player on login");

  PlayerLogin login;
  if (existing->has_value()) {
    login.record = std::move(**existing);
    // Patches the fetched record with the two values the UPDATE writes, so the caller gets the new
    // state while the other fields stay as stored.
    login.record.display_name = name;
    login.record.last_seen = now;
    auto updated = db.execute("UPDATE players SET display_name = ?1, last_seen = ?2 WHERE player_uid = ?3",
                              {login.record.display_name, now, login.record.player_uid});
    if (!updated) return std::move(updated).error().context("updating player last_seen");
    login.is_new = false;
  } else {
    PlayerRecord& r = login.record;
    r.player_uid = std::string(player_uid);
    r.display_name = name;
    r.first_seen = now;
    r.last_seen = now;
    // Role, balances, xp and level still have the defaults of PlayerRecord here, so a new player
    // starts as "player" at level 1 with no money.
    auto inserted = db.execute(kInsertPlayer, {r.player_uid, r.display_name, r.first_seen,
                                               r.last_seen, r.role, r.cash, r.bank, r.xp, r.level});
    if (!inserted) return std::move(inserted).error().context("inserting new player record");
    login.is_new = true;
  }

  if (auto s = tx->commit("committing login tx"); !s) return std::move(s).error();
  return login;
}

Status save_players_batch(Database& db, std::span<const PlayerRecord> records) {
  auto tx = Transaction::begin(db, "starting autosave tx");
  if (!tx) return std::move(tx).error();

  // Declared after tx and so destroyed before it: on an early return the statement is gone by the
  // time the transaction ends.
  auto stmt = db.prepare(kSavePlayer);
  if (!stmt) return std::move(stmt).error().context("preparing batch player save");

  for (const PlayerRecord& r : records) {
    // SQLite stores a NaN as NULL, so the coordinates pass through finite_or_zero before binding.
    Status saved = stmt->bind_all({r.display_name, r.last_seen, r.role, r.cash, r.bank, r.xp, r.level,
                                   finite_or_zero(r.last_x), finite_or_zero(r.last_y),
                                   finite_or_zero(r.last_z), finite_or_zero(r.last_heading),
                                   r.model_hash, r.outfit_json, r.kv_json, r.player_uid});
    if (saved) saved = stmt->run();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset, so this
    // must precede the next record.
    if (saved) saved = stmt->reset();
    if (!saved) return std::move(saved).error().context(cat("saving player ", r.player_uid));
  }

  return tx->commit("committing autosave tx");
}

}  // namespace tovrik
