/*
 * Matches a server entry against the saved favourites and removes the match or saves the entry.
 * The fields the matcher tests are saved unchanged, so pressing again with the same entry finds
 * it, unless address and room code are both empty.
 */
#include "launcher/lists/favorite_toggle.h"

#include "proto/text.h"

namespace tovrik::launcher {

std::optional<std::size_t> find_matching_favorite(const std::vector<FavoriteServer>& favorites,
                                                  const ServerEntry& entry) {
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    const auto& f = favorites[i];
    // Both tests run on one favourite before the next, so an earlier room-code match beats a later
    // address match. The empty checks keep two blank fields from counting as equal.
    if (!entry.address.empty() && text::equal_ignore_ascii_case(f.address, entry.address)) return i;
    if (!entry.room_code.empty() && text::equal_ignore_ascii_case(f.room_code, entry.room_code)) return i;
  }
  return std::nullopt;
}

FavoriteServer favorite_from_entry(const ServerEntry& entry) {
  FavoriteServer f;
  f.name = entry.name;
  f.address = entry.address;
  f.room_code = entry.room_code;
  f.relay_addr = entry.relay_addr;
  f.is_dedicated = entry.dedicated;
  f.password_required = entry.password_required;
  for (const auto& tag : entry.tags) {
    if (!f.notes.empty()) f.notes += ", ";
    f.notes += tag;
  }
  return f;
}

std::string toggle_favorite(std::vector<FavoriteServer>& favorites, const ServerEntry& entry) {
  if (auto match = find_matching_favorite(favorites, entry)) {
    // Only the first match goes; another favourite with the same address keeps the entry matched.
    favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(*match));
    return "Removed " + entry.name + " from Favorites.";
  }
  favorites.push_back(favorite_from_entry(entry));
  return "Added " + entry.name + " to Favorites.";
}

}  // namespace tovrik::launcher
