// What a tab body asks for while it draws. A body never changes the
// profile's lists or starts a join itself: it fills one of these records,
// and the central panel carries the requests out after the body returns, in
// a fixed order, saving the profile where a list changed. Every index is a
// position in the list as the body drew it in the same frame. A later write
// in the same frame replaces an earlier one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

struct LauncherApp;

// A join of one entry with the password typed for it.
struct JoinRequest {
  ServerEntry entry;
  std::string password;
};

// Servers tab: the table fills `clicked_row_id` (and `join` from a row's
// Join button), the join panel `join` and `send_to_game`.
struct ServersTabRequests {
  std::optional<std::string> clicked_row_id;
  std::optional<JoinRequest> join;
  std::optional<JoinRequest> send_to_game;
};

// Friends tab.
struct FriendsTabRequests {
  std::optional<std::size_t> favorite_remove;
  std::optional<std::size_t> friend_remove;
  bool friend_id_copied = false;
  std::optional<JoinRequest> favorite_join;
};

// Characters tab.
struct CharactersTabRequests {
  std::optional<std::string> character_select;
  std::optional<std::size_t> character_delete;
};

// Settings tab.
struct SettingsTabRequests {
  std::optional<std::size_t> remove_relay;
};

// Carry the requests out, each in its tab's order.
void apply_servers_tab_requests(LauncherApp& app, ServersTabRequests& requests);
void apply_friends_tab_requests(LauncherApp& app, FriendsTabRequests& requests);
void apply_characters_tab_requests(LauncherApp& app, CharactersTabRequests& requests);
void apply_settings_tab_requests(LauncherApp& app, SettingsTabRequests& requests);

}  // namespace tovrik::launcher
