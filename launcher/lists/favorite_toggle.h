// The join panel's "+ Save" / "Saved" button: which favourite a server entry
// matches, and adding or removing it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/records.h"
#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// The position of the first favourite with the entry's address, or else with
// its room code (ASCII letters compared without case); an entry with neither
// matches nothing.
std::optional<std::size_t> find_matching_favorite(const std::vector<FavoriteServer>& favorites,
                                                  const ServerEntry& entry);

// The favourite saved for an entry: its tags become the notes.
FavoriteServer favorite_from_entry(const ServerEntry& entry);

// Removes the first matching favourite, or appends a new one when none
// matches. Returns the Info message to show.
std::string toggle_favorite(std::vector<FavoriteServer>& favorites, const ServerEntry& entry);

}  // namespace tovrik::launcher
