// Scripted money changes written straight into a player's row.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

struct PlayerMoney {
  std::int64_t cash = 0;
  std::int64_t bank = 0;

  bool operator==(const PlayerMoney&) const = default;
};

// Stores both balances as given and last_seen = now (one statement); an
// unknown UID changes nothing and is no error.
Status update_player_money(Database& db, std::string_view player_uid, PlayerMoney money);

// Adds `amount` to the stored cash in one transaction, saturating at the
// 64-bit limits and raised to at least 0, with last_seen = now. Returns the new
// cash and the stored bank; a UID without a row yields (max(amount, 0), 0)
// and changes nothing.
Result<PlayerMoney> give_player_cash(Database& db, std::string_view player_uid,
                                     std::int64_t amount);

}  // namespace tovrik
