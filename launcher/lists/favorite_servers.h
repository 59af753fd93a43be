// Favourite servers as the Friends tab shows and joins them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/model/records.h"
#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// The key of the password typed beside a favourite: its address, or
// "fav:{index}:{room code}" when it has none. Favourites with one address
// share one password.
std::string favorite_password_key(const FavoriteServer& favorite, std::size_t index);

// The server-list row a favourite's Join hands to the join actions.
ServerEntry favorite_join_entry(const FavoriteServer& favorite, std::size_t index);

// The Error status text that stops a favourite's join (a password-protected
// server and a blank password), or none when the join may go ahead.
std::optional<std::string> favorite_join_refusal(const ServerEntry& entry, std::string_view password);

}  // namespace tovrik::launcher
