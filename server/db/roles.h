// The stored role of a player ("player" or "admin").
#pragma once

#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

// Sets the trimmed role of the player; an unknown UID changes nothing and is
// no error.
Status set_player_role(Database& db, std::string_view player_uid, std::string_view role);

}  // namespace tovrik
