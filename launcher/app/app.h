// LauncherApp: the whole state of the launcher window, built once before the
// first frame and touched only on the UI thread, in four groups: the model,
// the state records of the window and of each view, what runs beside the UI
// thread, and capture mode. The worker threads reach it only through the channels; the hosted
// server's reader threads share only its console log. What a click does is
// in actions.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app/frame_context.h"
#include "launcher/app/status_message.h"
#include "launcher/app/uid_regeneration.h"
#include "launcher/host/hosted_server.h"
#include "launcher/join/runner_process.h"
#include "launcher/lists/favorite_password_map.h"
#include "launcher/model/profile_location.h"
#include "launcher/model/records.h"
#include "launcher/servers/master_client.h"
#include "launcher/servers/server_filter.h"
#include "launcher/servers/server_list.h"
#include "launcher/servers/visible_servers.h"
#include "launcher/updates/release_check.h"
#include "platform/channel.h"
#include "platform/file_dialog.h"
#include "platform/worker_thread.h"

namespace tovrik::launcher {

// The tab shown in the central area.
enum class LauncherTab : std::uint8_t { Servers = 0, Friends = 1, Profile = 2, Characters = 3, Host = 4, Settings = 5 };

// What the views show and the actions change: the profile with its file, the
// server list of the last query, the release check's state and the one
// status message.
struct LauncherModel {
  std::string profile_path;
  LauncherProfile profile;
  LauncherProfile saved_profile;
  std::optional<std::chrono::steady_clock::time_point> profile_dirty_since;

  // Replaced whole by set_server_list, which also renews the two below.
  std::vector<ServerEntry> server_list;
  std::uint64_t server_list_version = 0;  // changes with every new list
  ServerFilterCounts server_counts;       // the chip counts and players over the whole list
  std::vector<RelayStatus> relay_statuses;

  UpdateCheckState update_state;
  std::optional<StatusMessage> status_message;
};

// The window around the views: the tab the central area shows (chosen by
// the header, by a join that needs Settings, by the join panel's link) and
// the Launcher Updates window.
struct WindowState {
  LauncherTab current_tab = LauncherTab::Servers;
  bool update_window_open = false;
};

// One state record per view: what its widgets keep from frame to frame.
struct ServersView {
  ServerFilter server_filter = ServerFilter::All;
  std::string search_text;
  // The rows shown, kept from frame to frame.
  VisibleServers visible_servers;
  // The typed join password belongs to the selected server (select_server).
  std::optional<std::string> selected_server_id;
  std::string join_password;
  bool show_join_password = false;
  std::string direct_address;
  std::string direct_password;
};

struct FriendsView {
  std::string friend_name_input;
  std::string friend_id_input;
  std::string friend_note_input;
  // Passwords typed beside password-protected favourites; memory only.
  FavoritePasswordMap favorite_passwords;
};

struct CharactersView {
  std::string new_character_name;
  std::string new_character_model_hash;
  std::string new_character_notes;
};

struct ProfileView {
  bool uid_revealed = false;
  UidRegeneration uid_regeneration;
};

struct HostView {
  std::string console_input;
  bool show_host_password = false;
};

struct SettingsView {
  std::string new_relay_input;
  // "Browse..."'s dialog while it is open (see runner_browse.h).
  std::unique_ptr<platform::OpenFileDialog> runner_dialog;
};

// What runs beside the UI thread: the links to the two worker threads, the
// hosted server and the runners Join started.
struct LauncherWorkers {
  Sender<RelayList> master_requests;
  Receiver<MasterQueryResult> master_replies;
  bool master_query_in_flight = false;

  Sender<UpdateRequest> update_requests;
  Receiver<UpdateCheckState> update_replies;
  bool update_in_flight = false;

  HostedServer hosted_server;  // holds the one console log
  // Runners started by Join, reaped once they end.
  StartedRunners started_runners;
};

// Screenshot-capture mode (see capture_mode.h); present path = capture mode.
struct CaptureState {
  std::optional<std::string> capture_path;
  std::uint32_t capture_frame_count = 0;
  bool capture_requested = false;
  bool capture_done = false;
};

struct LauncherApp {
  // Builds the state: the profile from its file, both workers, and outside
  // capture mode the first server-list query and (when the profile asks for
  // it) the first release check. With a capture path the state holds the
  // built-in sample data instead and nothing is sent. The profile is read from
  // and saved to `profile_path`.
  explicit LauncherApp(std::optional<std::string> capture_path, std::string profile_path = choose_profile_path());
  // Ends an open file dialog and stops a hosted server first, then closes
  // the request channels so both workers end; a worker still busy is left to
  // finish on its own.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  bool capture_mode() const { return capture.capture_path.has_value(); }

  LauncherModel model;

  WindowState window;
  ServersView servers_view;
  FriendsView friends_view;
  CharactersView characters_view;
  ProfileView profile_view;
  HostView host_view;
  SettingsView settings_view;

  LauncherWorkers workers;
  CaptureState capture;

 private:
  platform::WorkerThread master_thread_;
  platform::WorkerThread updater_thread_;
};

// Makes `text` the one status message for five seconds, replacing any other.
void set_status(LauncherApp& app, StatusKind kind, std::string text);

// Selects a server (none: no selection). The typed join password belongs to
// the selected server: it is cleared whenever the selected id changes,
// whether the player clicked another row or the selection moved by itself.
void select_server(LauncherApp& app, std::optional<std::string> id);

// Cleans the live display name and writes the profile. A failure shows
// "Failed to save profile: {}" (followed by the notice of a key file the
// attempt replaced); a success refreshes the last-saved copy and, unless
// `quiet`, shows "Saved profile & settings.".
void save_profile(LauncherApp& app, bool quiet);

// Sends one release-check request unless one is in flight.
void send_update_request(LauncherApp& app);

// Makes `servers` the server list: a new version, its counts worked out once.
void set_server_list(LauncherApp& app, std::vector<ServerEntry> servers);

// Takes every waiting master reply (the last one wins); outside capture mode
// it replaces the server list and the relay statuses.
void drain_master_replies(LauncherApp& app);
// Takes every waiting release-check reply; the last one becomes the state.
void drain_update_replies(LauncherApp& app);

// Writes the profile 600 ms after the first frame that saw it differ from
// the last-saved copy (silently retried on later frames when it fails; the
// notice of a key file the attempt replaced is still shown).
// Does nothing in capture mode.
void auto_save_profile(LauncherApp& app, FrameContext& frame);

}  // namespace tovrik::launcher
