/*
 * Applies the window's clicks to the launcher state. Actions that edit the profile check their
 * input first, change app.model.profile and call save_profile last, so a refused click writes
 * nothing and leaves the form as typed. Relay queries and release checks are only requested here;
 * their answers arrive later through the drain functions of app.cpp.
 */
#include "launcher/app/actions.h"

#include <utility>

#include "launcher/app/join_actions.h"
#include "launcher/app/launcher_folder.h"
#include "launcher/lists/character_presets.h"
#include "launcher/lists/favorite_servers.h"
#include "launcher/lists/favorite_toggle.h"
#include "launcher/lists/friend_list.h"
#include "launcher/model/identity.h"
#include "launcher/servers/custom_relays.h"
#include "launcher/servers/master_client.h"
#include "launcher/updates/updater_launch.h"

namespace tovrik::launcher {
namespace {

// Removes the element at `index` (later ones move up); false when there is none.
template <class T>
bool remove_at(std::vector<T>& list, std::size_t index) {
  // Covers an empty list too, where even index 0 is refused; erasing at or past the end would be
  // undefined. The result lets callers skip the save when nothing was removed.
  if (index >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace

void refresh_server_list(LauncherApp& app) {
  request_master_refresh(app.workers.master_requests, app.workers.master_query_in_flight,
                         app.model.profile.custom_relays);
}

void toggle_favorite(LauncherApp& app, const ServerEntry& entry) {
  // Picks the overload that takes the favourites list, so this is no recursion. It returns the
  // text for the status message, which is why the save below is quiet.
  std::string message = toggle_favorite(app.model.profile.favorite_servers, entry);
  save_profile(app, /*quiet=*/true);
  set_status(app, StatusKind::Info, std::move(message));
}

void copy_server_address(LauncherApp& app, const std::string& shown, const ClipboardWrite& write) {
  write(shown);
  set_status(app, StatusKind::Info, "Copied " + shown);
}

void add_friend(LauncherApp& app) {
  FriendsView& form = app.friends_view;
  auto entry = friend_from_form(form.friend_name_input, form.friend_id_input, form.friend_note_input);
  // Leaves before the clears below, so what was typed stays in the fields.
  if (!entry) return;
  app.model.profile.friends.push_back(std::move(*entry));
  form.friend_name_input.clear();
  form.friend_id_input.clear();
  form.friend_note_input.clear();
  save_profile(app, false);
}

void remove_favorite(LauncherApp& app, std::size_t index) {
  if (remove_at(app.model.profile.favorite_servers, index)) save_profile(app, false);
}

void remove_friend(LauncherApp& app, std::size_t index) {
  if (remove_at(app.model.profile.friends, index)) save_profile(app, false);
}

void join_favorite(LauncherApp& app, const ServerEntry& entry, const std::string& password) {
  // Checked before join_server, so a refused favourite starts no join and the player sees the
  // reason.
  if (auto refusal = favorite_join_refusal(entry, password)) {
    set_status(app, StatusKind::Error, std::move(*refusal));
    return;
  }
  join_server(app, entry, password);
}

void create_character(LauncherApp& app) {
  CharactersView& form = app.characters_view;
  auto preset = preset_from_form(form.new_character_name, form.new_character_model_hash, form.new_character_notes);
  if (!preset) {
    set_status(app, StatusKind::Error, "Enter a character name.");
    return;
  }
  // Runs before the save, so the file is written with the new preset already in the profile.
  add_and_select_preset(app.model.profile, std::move(*preset));
  form.new_character_name.clear();
  form.new_character_model_hash.clear();
  form.new_character_notes.clear();
  save_profile(app, false);
}

// The id is not checked against the character list, so callers have to pass one that belongs to a
// preset in it.
void select_character(LauncherApp& app, std::string preset_id) {
  app.model.profile.selected_character_id = std::move(preset_id);
  save_profile(app, false);
}

void delete_character(LauncherApp& app, std::size_t index) {
  // Hands over the whole profile, not just a list as remove_at takes, because
  // selected_character_id lives there beside the presets.
  if (delete_character_preset(app.model.profile, index)) save_profile(app, false);
}

void copy_player_uid(LauncherApp& app, const ClipboardWrite& write) {
  write(app.model.profile.player_uid);
  set_status(app, StatusKind::Info, "Copied Player UID.");
}

void new_player_uid(LauncherApp& app, std::chrono::steady_clock::time_point now) {
  if (!app.profile_view.uid_regeneration.click(now)) return;
  // The old UID is overwritten and the change saved at once; no copy is kept here to go back to.
  app.model.profile.player_uid = new_hex_id();
  save_profile(app, false);
}

void add_custom_relay(LauncherApp& app) {
  if (!add_custom_relay(app.model.profile.custom_relays, app.settings_view.new_relay_input)) return;
  app.settings_view.new_relay_input.clear();
  save_profile(app, false);
  // Comes after the relay is in the list, so the query includes it. If a query is already under
  // way no second one starts, and the new relay is asked at a later refresh.
  refresh_server_list(app);
}

void remove_custom_relay(LauncherApp& app, std::size_t index) {
  // Does not ask the relays again, so the server list on screen stays until the next reply.
  if (remove_at(app.model.profile.custom_relays, index)) save_profile(app, false);
}

void request_update_check(LauncherApp& app) {
  app.window.update_window_open = true;
  auto kind = app.model.update_state.kind;
  // After a failed check with nothing in flight, a click starts a new one; while the state is
  // Checking, it only opens the window.
  if ((kind == UpdateCheckState::Kind::NotChecked || kind == UpdateCheckState::Kind::Failed) &&
      !app.workers.update_in_flight) {
    app.model.update_state = UpdateCheckState::checking();
    send_update_request(app);
  }
}

void restart_update_check(LauncherApp& app) {
  // Set even when a request is already in flight; that request's reply then replaces it in
  // drain_update_replies.
  app.model.update_state = UpdateCheckState::checking();
  send_update_request(app);
}

void run_updater(LauncherApp& app) {
  UpdaterOutcome outcome = launch_updater(launcher_folder());
  set_status(app, outcome.started ? StatusKind::Info : StatusKind::Error, std::move(outcome.message));
}

}  // namespace tovrik::launcher
