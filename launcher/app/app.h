// LauncherApp: the whole state of the launcher window, built once before the
// first frame and touched only on the UI thread. The worker threads reach it
// only through the channels; the hosted server's reader threads share only
// its console log.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/lists/favorite_password_map.h"
#include "launcher/app/frame_context.h"
#include "launcher/host/hosted_server.h"
#include "launcher/servers/master_client.h"
#include "launcher/model/records.h"
#include "launcher/updates/release_check.h"
#include "launcher/join/runner_process.h"
#include "launcher/servers/server_filter.h"
#include "launcher/servers/server_list.h"
#include "launcher/app/status_message.h"
#include "launcher/servers/visible_servers.h"
#include "launcher/app/uid_regeneration.h"
#include "platform/worker_thread.h"
#include "platform/channel.h"
#include "platform/file_dialog.h"

namespace tovrik::launcher {

// The tab shown in the central area.
enum class LauncherTab : std::uint8_t { Servers = 0, Friends = 1, Profile = 2, Characters = 3, Host = 4, Settings = 5 };

struct LauncherApp {
  // Builds the state: the profile from its file, both workers, and outside
  // capture mode the first server-list query and (when the profile asks for
  // it) the first release check. With a capture path the state holds the
  // built-in sample data instead and nothing is sent.
  explicit LauncherApp(std::optional<std::string> capture_path);
  // Ends an open file dialog and stops a hosted server first, then closes
  // the request channels so both workers end; a worker still busy is left to
  // finish on its own.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  bool capture_mode() const { return capture_path.has_value(); }

  HostedServer hosted_server;  // holds the one console log

  Sender<RelayList> master_requests;
  Receiver<MasterQueryResult> master_replies;
  bool master_query_in_flight = false;

  Sender<UpdateRequest> update_requests;
  Receiver<UpdateCheckState> update_replies;
  bool update_in_flight = false;
  UpdateCheckState update_state;
  bool update_window_open = false;

  std::string profile_path;
  LauncherProfile profile;
  LauncherProfile saved_profile;
  std::optional<std::chrono::steady_clock::time_point> profile_dirty_since;

  // Replaced whole by set_server_list, which also renews the two below.
  std::vector<ServerEntry> server_list;
  std::uint64_t server_list_version = 0;  // changes with every new list
  ServerFilterCounts server_counts;       // the chip counts and players over the whole list
  // The Servers tab's rows, kept from frame to frame (UI thread only).
  VisibleServers visible_servers;
  std::vector<RelayStatus> relay_statuses;
  ServerFilter server_filter = ServerFilter::All;
  std::string search_text;
  std::string join_password;
  std::string direct_address;
  std::string direct_password;
  std::optional<std::string> selected_server_id;
  bool show_join_password = false;
  // Runners started by Join, reaped once they end.
  StartedRunners started_runners;

  LauncherTab current_tab = LauncherTab::Servers;
  std::optional<StatusMessage> status_message;

  std::string console_input;
  bool show_host_password = false;
  std::string new_relay_input;
  // Settings' "Browse..." dialog while it is open (see runner_browse.h).
  std::unique_ptr<platform::OpenFileDialog> runner_dialog;
  std::string new_character_name;
  std::string new_character_model_hash;
  std::string new_character_notes;
  bool uid_revealed = false;
  UidRegeneration uid_regeneration;
  std::string friend_name_input;
  std::string friend_id_input;
  std::string friend_note_input;
  // Passwords typed beside password-protected favourites; memory only.
  FavoritePasswordMap favorite_passwords;

  std::optional<std::string> capture_path;
  std::uint32_t capture_frame_count = 0;
  bool capture_requested = false;
  bool capture_done = false;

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
// "Failed to save profile: {}"; a success refreshes the last-saved copy and,
// unless `quiet`, shows "Saved profile & settings.".
void save_profile(LauncherApp& app, bool quiet);

// Sends one release-check request unless one is in flight.
void send_update_request(LauncherApp& app);

// "Update Now": starts the updater script next to the launcher (or opens
// the latest release's page) and reports the outcome in the status message.
void run_updater(LauncherApp& app);

// Makes `servers` the server list: a new version, its counts worked out once.
void set_server_list(LauncherApp& app, std::vector<ServerEntry> servers);

// Takes every waiting master reply (the last one wins); outside capture mode
// it replaces the server list and the relay statuses.
void drain_master_replies(LauncherApp& app);
// Takes every waiting release-check reply; the last one becomes the state.
void drain_update_replies(LauncherApp& app);

// Writes the profile 600 ms after the first frame that saw it differ from
// the last-saved copy (silently retried on later frames when it fails).
// Does nothing in capture mode.
void auto_save_profile(LauncherApp& app, FrameContext& frame);

}  // namespace tovrik::launcher
