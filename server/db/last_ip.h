// The IP address text of a player's last admission.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

// The stored text unchanged, or none when there is no row or the stored text
// is blank.
Result<std::optional<std::string>> read_last_ip(Database& db, std::string_view player_uid);

// Stores the trimmed IP text; an unknown UID changes nothing and is no error.
Status update_last_ip(Database& db, std::string_view player_uid, std::string_view ip);

}  // namespace tovrik
