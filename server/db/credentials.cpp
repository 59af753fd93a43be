/*
 * Reads and fills the salt and hash columns of a player's row. Both directions apply the same
 * rule, that an empty salt or an empty hash means no account, so they must change together.
 */
#include "server/db/credentials.h"

#include <utility>

namespace tovrik {

Result<std::optional<AccountCredentials>> read_account_credentials(Database& db,
                                                                   std::string_view player_uid) {
  constexpr const char* context = "querying player account auth";
  AccountCredentials stored;
  auto found = db.query_first_row("SELECT password_salt, password_hash FROM players WHERE player_uid = ?1",
                                  {player_uid}, [&](ColumnReader& r) {
                                    r.text(stored.salt);
                                    r.text(stored.hash);
                                  });
  if (!found) return std::move(found).error().context(context);
  if (!*found || stored.salt.empty() || stored.hash.empty()) return std::optional<AccountCredentials>();
  return std::optional<AccountCredentials>(std::move(stored));
}

Result<std::int64_t> write_account_credentials(Database& db, std::string_view player_uid,
                                               std::string_view salt, std::string_view hash) {
  // The emptiness test is part of the UPDATE, so no other write can slip in between check and
  // store. Once a non-empty pair is stored, a second call matches no row and yields 0.
  return db
      .execute(
          "UPDATE players SET password_salt = ?1, password_hash = ?2\n"
          "WHERE player_uid = ?3 AND (password_salt = '' OR password_hash = '')",
          {salt, hash, player_uid})
      .context("updating player account auth");
}

}  // namespace tovrik
