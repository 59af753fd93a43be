// The player's hand-kept friend list.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "launcher/model/records.h"

namespace tovrik::launcher {

// The friend the Add Friend row describes: the name cleaned as a display
// name, the identifier (a player UID, a server address or nothing) and the
// notes trimmed, the identifier otherwise stored as typed. None when the
// name is blank.
std::optional<FriendEntry> friend_from_form(std::string_view name, std::string_view identifier,
                                            std::string_view notes);

}  // namespace tovrik::launcher
