// What the window's clicks do to the launcher state, one call per click, none
// of them drawing: a view turns a click into one of these (or, where the call
// must wait until the view has drawn, into a request of tab_requests.h that
// is carried out with one of these). A view changes only its own widget state
// itself (text fields, show/hide flags, the filter chip, the tab shown).
// Joins and Send to Game are in join_actions.h, the Host tab's buttons and
// command line in host_server_actions.h, Settings' "Browse..." in
// runner_browse.h; "Save Profile" and "Save Settings" call save_profile
// (app.h). Each tells the player its outcome through the status message.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "launcher/app/app.h"
#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// Puts a text on the system clipboard (the window's; a test passes its own).
using ClipboardWrite = std::function<void(const std::string& text)>;

// Servers tab.
// "Refresh": asks the relays again unless a query is under way.
void refresh_server_list(LauncherApp& app);
// The join panel's "+ Save" / "Saved": adds or removes the entry's
// favourite, saves quietly and says which it was.
void toggle_favorite(LauncherApp& app, const ServerEntry& entry);
// The join panel's "Copy": the address (or room code) shown beside it.
void copy_server_address(LauncherApp& app, const std::string& shown, const ClipboardWrite& write);

// Friends tab.
// "Add Friend": the friend the form describes joins the list, the form is
// cleared and the profile saved. A blank name does nothing.
void add_friend(LauncherApp& app);
// A favourite's and a friend's "Remove" (nothing when there is no such index).
void remove_favorite(LauncherApp& app, std::size_t index);
void remove_friend(LauncherApp& app, std::size_t index);
// A favourite's Join: refused while a protected favourite has no password.
void join_favorite(LauncherApp& app, const ServerEntry& entry, const std::string& password);

// Characters tab.
// "Create & Select": the preset the form describes is added and made active,
// the form cleared and the profile saved; a blank name is refused.
void create_character(LauncherApp& app);
// A preset's "Select" and "Delete".
void select_character(LauncherApp& app, std::string preset_id);
void delete_character(LauncherApp& app, std::size_t index);

// Profile tab.
// "Copy UID": the real UID, never the mask.
void copy_player_uid(LauncherApp& app, const ClipboardWrite& write);
// "Regenerate" / "Confirm Regenerate" at `now`: the first click arms the
// button, a second one while armed gives the player a new UID and saves.
void new_player_uid(LauncherApp& app, std::chrono::steady_clock::time_point now);

// Settings tab.
// "Add Relay": the typed relay joins the custom relays, the field is
// cleared, the profile saved and the relays asked again. A blank text does
// nothing.
void add_custom_relay(LauncherApp& app);
// A custom relay's "Remove" (nothing when there is no such index).
void remove_custom_relay(LauncherApp& app, std::size_t index);

// Release check.
// The header's update button and Settings' "Update Now...": opens the
// Launcher Updates window, and starts a check only when none was made yet or
// the last one failed (and none is in flight).
void request_update_check(LauncherApp& app);
// "Check Again" and "Check for Updates": the state becomes Checking at once;
// a request is sent unless one is in flight, whose answer then ends it.
void restart_update_check(LauncherApp& app);
// "Update Now": starts the updater script next to the launcher (or opens
// the latest release's page) and reports the outcome in the status message.
void run_updater(LauncherApp& app);

}  // namespace tovrik::launcher
