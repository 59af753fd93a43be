/*
 * Turns a saved favourite into what a join needs: a password key, a server row and a refusal text.
 * The row id, and the key when there is no address, contain the favourite's position, so they
 * shift if an earlier one is removed.
 */
#include "launcher/lists/favorite_servers.h"

#include "proto/error.h"
#include "proto/text.h"
#include "proto/version.h"

namespace tovrik::launcher {

std::string favorite_password_key(const FavoriteServer& favorite, std::size_t index) {
  if (!favorite.address.empty()) return favorite.address;
  // At index 2 with room code AB12 this gives fav:2:AB12.
  return cat("fav:", index, ":", favorite.room_code);
}

ServerEntry favorite_join_entry(const FavoriteServer& favorite, std::size_t index) {
  ServerEntry entry;
  entry.id = cat("fav-", index);
  entry.name = favorite.name;
  entry.description = favorite.notes;
  entry.address = favorite.address;
  entry.room_code = favorite.room_code;
  entry.relay_addr = favorite.relay_addr;
  entry.region = "Favorite";
  entry.version = cat("v", kVersion);
  entry.players = 0;
  entry.max_players = favorite.is_dedicated ? 32 : 8;
  entry.public_ = true;
  entry.password_required = favorite.password_required;
  entry.dedicated = favorite.is_dedicated;
  entry.lua_runtime = false;
  return entry;
}

std::optional<std::string> favorite_join_refusal(const ServerEntry& entry, std::string_view password) {
  if (entry.password_required && text::trim(password).empty()) {
    // The space after \x94 also ends the escape; a hex digit there would be read as part of it.
    return entry.name + " requires a password \xE2\x80\x94 enter it next to Join.";
  }
  return std::nullopt;
}

}  // namespace tovrik::launcher
