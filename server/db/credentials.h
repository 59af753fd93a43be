// Account credentials of a player: a salt and a password hash, both stored as
// text in the player's row. A player has an account only when both are set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

struct AccountCredentials {
  std::string salt;
  std::string hash;

  bool operator==(const AccountCredentials&) const = default;
};

// The stored pair, or none when there is no row or the salt or the hash is
// empty.
Result<std::optional<AccountCredentials>> read_account_credentials(Database& db,
                                                                   std::string_view player_uid);

// Stores salt and hash only where the row has no account yet (salt or hash
// empty), so existing credentials are never replaced. Returns the number of
// rows changed: 1 when stored, 0 when the player is unknown or already has an
// account.
Result<std::int64_t> write_account_credentials(Database& db, std::string_view player_uid,
                                               std::string_view salt, std::string_view hash);

}  // namespace tovrik
