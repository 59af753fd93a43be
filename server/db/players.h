// Player records: one row of the players table (without its last-IP and
// account columns, which have their own statements), read at login and
// written back by the autosave and at session end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

struct PlayerRecord {
  std::string player_uid;
  std::string display_name;
  std::int64_t first_seen = 0;  // Unix seconds
  std::int64_t last_seen = 0;   // Unix seconds
  bool banned = false;
  std::string ban_reason;
  std::string role = "player";
  std::int64_t cash = 0;
  std::int64_t bank = 0;
  std::int64_t xp = 0;
  std::int64_t level = 1;
  double last_x = 0.0;
  double last_y = 0.0;
  double last_z = 0.0;
  double last_heading = 0.0;
  std::int64_t model_hash = 0;
  std::string outfit_json = "{}";
  std::string kv_json = "{}";

  bool operator==(const PlayerRecord&) const = default;
};

struct PlayerLogin {
  PlayerRecord record;
  bool is_new = false;  // the row was inserted by this login
};

// The row of `player_uid` (matched exactly, no trimming), or none when no row
// has it. No context is added here.
Result<std::optional<PlayerRecord>> fetch_player(Database& db, std::string_view player_uid);

// Records a login in one transaction: a known player gets the trimmed display
// name ("Player" when blank) and last_seen = now; an unknown one is inserted
// with the defaults.
Result<PlayerLogin> login_player(Database& db, std::string_view player_uid,
                                 std::string_view display_name);

// Writes the records back in one transaction; the first failing record
// ("saving player {uid}") rolls the whole batch back. A record without a row
// changes nothing. Neither first_seen nor the ban columns are written.
Status save_players_batch(Database& db, std::span<const PlayerRecord> records);

}  // namespace tovrik
