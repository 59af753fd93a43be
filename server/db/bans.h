// Player bans and the IP ban list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

// Marks the player banned with the trimmed reason and last_seen = now, in one
// transaction; a UID without a row gets one (display name = the UID, first and
// last seen = now, everything else at its default). Nothing ever lifts a ban.
Status ban_player_in_db(Database& db, std::string_view player_uid, std::string_view reason);

// Bans the trimmed IP text with the trimmed reason; banning it again replaces
// reason and time.
Status upsert_ip_ban(Database& db, std::string_view ip, std::string_view reason);

// Removes the ban of the trimmed IP text (compared exactly); the number of
// rows removed, 0 or 1.
Result<std::int64_t> delete_ip_ban(Database& db, std::string_view ip);

// The stored reason (possibly empty) when the trimmed IP text is banned.
Result<std::optional<std::string>> lookup_ip_ban(Database& db, std::string_view ip);

// A banned IP text or player UID with its stored reason.
using StoredBan = std::pair<std::string, std::string>;
// Every banned IP address.
Result<std::vector<StoredBan>> list_ip_bans(Database& db);
// Every banned player.
Result<std::vector<StoredBan>> list_player_bans(Database& db);

}  // namespace tovrik
