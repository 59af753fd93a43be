/*
 * Hands each request to its action in a fixed order, skipping those that are not set. Requests are
 * not cleared here and some strings are moved out, so a filled struct serves for one call.
 */
#include "launcher/app/tab_requests.h"

#include "launcher/app/actions.h"
#include "launcher/app/app.h"
#include "launcher/app/join_actions.h"

namespace tovrik::launcher {

void apply_servers_tab_requests(LauncherApp& app, ServersTabRequests& requests) {
  // Selection goes first, so a join from the same frame runs after the clicked row was chosen.
  if (requests.clicked_row_id) select_server(app, std::move(requests.clicked_row_id));
  if (requests.join) join_server(app, requests.join->entry, requests.join->password);
  if (requests.send_to_game) {
    send_join_to_running_game(app, requests.send_to_game->entry, requests.send_to_game->password);
  }
}

void apply_friends_tab_requests(LauncherApp& app, FriendsTabRequests& requests) {
  if (requests.favorite_remove) remove_favorite(app, *requests.favorite_remove);
  if (requests.friend_remove) remove_friend(app, *requests.friend_remove);
  if (requests.friend_id_copied) set_status(app, StatusKind::Info, "Copied friend identifier.");
  // The request holds its own copy of the entry, so the removal above cannot change what is
  // joined.
  if (requests.favorite_join) join_favorite(app, requests.favorite_join->entry, requests.favorite_join->password);
}

void apply_characters_tab_requests(LauncherApp& app, CharactersTabRequests& requests) {
  if (requests.character_select) select_character(app, std::move(*requests.character_select));
  if (requests.character_delete) delete_character(app, *requests.character_delete);
}

void apply_settings_tab_requests(LauncherApp& app, SettingsTabRequests& requests) {
  if (requests.remove_relay) remove_custom_relay(app, *requests.remove_relay);
}

}  // namespace tovrik::launcher
