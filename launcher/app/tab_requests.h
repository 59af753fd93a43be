// What a tab body asks for while it draws, when the click's call must wait
// until the body has drawn: a removal by index (the body is still walking
// the list), a change of the active preset (the cards drawn after the click
// would show it, those before would not), a row selection and a join (both
// change the selection the table and the join panel are drawn by), and the
// friend "Copy" notice. The central panel carries the requests out after the
// body returns, in a fixed order, each with its call of actions.h or
// join_actions.h. Every other click calls its action at once. Every index is
// a position in the list as the body drew it in the same frame. A later
// write in the same frame replaces an earlier one.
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
