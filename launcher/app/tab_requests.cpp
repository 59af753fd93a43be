#include "launcher/app/tab_requests.h"

#include "launcher/app/app.h"
#include "launcher/lists/character_presets.h"
#include "launcher/lists/favorite_servers.h"
#include "launcher/app/join_actions.h"

namespace tovrik::launcher {
namespace {

// Removes the element at `index` (later ones move up); false when there is none.
template <class T>
bool remove_at(std::vector<T>& list, std::size_t index) {
  if (index >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace

void apply_servers_tab_requests(LauncherApp& app, ServersTabRequests& requests) {
  if (requests.clicked_row_id) select_server(app, std::move(requests.clicked_row_id));
  if (requests.join) join_server(app, requests.join->entry, requests.join->password);
  if (requests.send_to_game) {
    send_join_to_running_game(app, requests.send_to_game->entry, requests.send_to_game->password);
  }
}

void apply_friends_tab_requests(LauncherApp& app, FriendsTabRequests& requests) {
  if (requests.favorite_remove && remove_at(app.profile.favorite_servers, *requests.favorite_remove)) {
    save_profile(app, false);
  }
  if (requests.friend_remove && remove_at(app.profile.friends, *requests.friend_remove)) {
    save_profile(app, false);
  }
  if (requests.friend_id_copied) set_status(app, StatusKind::Info, "Copied friend identifier.");
  if (requests.favorite_join) {
    const JoinRequest& join = *requests.favorite_join;
    if (auto refusal = favorite_join_refusal(join.entry, join.password)) {
      set_status(app, StatusKind::Error, std::move(*refusal));
    } else {
      join_server(app, join.entry, join.password);
    }
  }
}

void apply_characters_tab_requests(LauncherApp& app, CharactersTabRequests& requests) {
  if (requests.character_select) {
    app.profile.selected_character_id = std::move(requests.character_select);
    save_profile(app, false);
  }
  if (requests.character_delete && delete_character_preset(app.profile, *requests.character_delete)) {
    save_profile(app, false);
  }
}

void apply_settings_tab_requests(LauncherApp& app, SettingsTabRequests& requests) {
  if (requests.remove_relay && remove_at(app.profile.custom_relays, *requests.remove_relay)) {
    save_profile(app, false);
  }
}

}  // namespace tovrik::launcher
