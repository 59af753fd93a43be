/*
 * Overwrites the role column of one player's row with the trimmed text, leaving the choice of role
 * names to the caller.
 */
#include "server/db/roles.h"

#include <utility>

#include "proto/text.h"

namespace tovrik {

Status set_player_role(Database& db, std::string_view player_uid, std::string_view role) {
  auto updated = db.execute("UPDATE players SET role = ?1 WHERE player_uid = ?2",
                            {text::trim(role), player_uid});
  if (!updated) return std::move(updated).error().context("updating player role");
  return {};
}

}  // namespace tovrik
