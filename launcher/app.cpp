/*
 * Builds the launcher's state, runs its two background workers and keeps the profile file up to
 * date. The constructor loads the profile, then starts a master worker and an updater worker, each
 * joined to the app by a request channel and a reply channel. Requests go out with an in-flight
 * flag, and the drain functions take replies back into the state and clear that flag. Edits to the
 * profile are found by comparing it with saved_profile, the copy last written. Capture mode shows
 * sample data instead and neither queries the relays nor auto-saves.
 */
#include "launcher/app.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "launcher/capture_sample.h"
#include "launcher/builtin_relays.h"
#include "platform/process.h"

namespace tovrik::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// INTERIM until the profile layer lands on main: a default profile, the
// location rule and a plain writer, so the window can be built against the
// names the profile layer will provide.
LauncherProfile interim_default_profile() {
  LauncherProfile profile;
  profile.display_name = "Player";
  profile.player_uid = "00000000000000000000000000000000";
  profile.characters.push_back(
      {"char-default", "Default Free-Roam", "", "Uses your current active character model on join."});
  // Must equal the id of the preset added above, or the selection would name no entry.
  profile.selected_character_id = "char-default";
  return profile;
}
LauncherProfile interim_load_profile(const std::string&) { return interim_default_profile(); }
// An empty variable counts as unset. With only HOME=/home/player set, the result is
// /home/player/.config/tovrik-online/tovrik_online_profile.json; with neither set, the bare name
// lands in the working directory.
std::string interim_profile_path() {
  constexpr const char* kName = "tovrik_online_profile.json";
  if (const char* home = std::getenv("XDG_CONFIG_HOME"); home && *home) {
    return (std::filesystem::path(home) / "tovrik-online" / kName).string();
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return (std::filesystem::path(home) / ".config" / "tovrik-online" / kName).string();
  }
  return kName;
}
Status interim_write_profile_file(const std::string& path, const LauncherProfile& profile) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent to create. A failure here goes into ec instead of throwing, and
  // shows up as a stream that did not open.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "{\n  \"display_name\": \"" << profile.display_name << "\"\n}";
  if (!out) return Error("cannot write " + path);
  return {};
}
std::string interim_sanitize_display_name(const std::string& name) { return name; }
// Decides what auto_save_profile sees as an edit: a field not compared here does not start its
// timer.
bool interim_profiles_equal(const LauncherProfile& a, const LauncherProfile& b) {
  return a.display_name == b.display_name && a.runner_exe_path == b.runner_exe_path &&
         a.auto_check_updates == b.auto_check_updates && a.custom_relays == b.custom_relays;
}

}  // namespace

LauncherApp::LauncherApp(std::optional<std::string> capture) : capture_path(std::move(capture)) {
  profile_path = interim_profile_path();
  profile = interim_load_profile(profile_path);

  auto [master_tx, master_rx] = make_channel<MasterRequest>();
  auto [master_reply_tx, master_reply_rx] = make_channel<MasterQueryResult>();
  master_requests = std::move(master_tx);
  master_replies = std::move(master_reply_rx);
  master_thread_.start("tovrik-launcher-master",
                       [requests = std::make_shared<Receiver<MasterRequest>>(std::move(master_rx)),
                        replies = std::move(master_reply_tx)]() mutable {
                         // The receiver is moved out of the shared pointer, so this body can run
                         // only once.
                         master_worker(std::move(*requests), std::move(replies));
                       });

  if (!capture_mode()) {
    request_master_refresh(master_requests, master_query_in_flight, profile.custom_relays);
    // Placeholder rows until the first reply, when drain_master_replies replaces the whole list.
    for (const auto& relay : kBuiltinRelays) relay_statuses.push_back(RelayStatus{std::string(relay.name), {}, false});
  } else {
    profile.display_name = kCaptureDisplayName;
    server_list = capture_sample_servers();
    selected_server_id = "demo-1";
    relay_statuses = capture_sample_relay_statuses();
  }

  auto [update_tx, update_rx] = make_channel<UpdateRequest>();
  auto [update_reply_tx, update_reply_rx] = make_channel<UpdateCheckState>();
  update_requests = std::move(update_tx);
  update_replies = std::move(update_reply_rx);
  updater_thread_.start("tovrik-launcher-updater",
                        [requests = std::make_shared<Receiver<UpdateRequest>>(std::move(update_rx)),
                         replies = std::move(update_reply_tx)]() mutable {
                          update_worker(std::move(*requests), std::move(replies));
                        });

  if (!capture_mode() && profile.auto_check_updates) {
    // The state is set separately because send_update_request touches only the in-flight flag.
    send_update_request(*this);
    update_state = UpdateCheckState{UpdateCheckState::Kind::Checking, {}};
  }

  // Taken after the capture name is filled in, so neither mode starts with an unsaved change.
  saved_profile = profile;
}

LauncherApp::~LauncherApp() {
  stop_hosted_server(hosted_server);
  // Both request channels close before the first release, so the two workers can wind down at the
  // same time.
  master_requests.reset();
  update_requests.reset();
  master_replies.reset();
  update_replies.reset();
  // An idle worker ends as soon as its request channel closes; a busy one
  // (a relay query or a release check under way) is let go.
  master_thread_.release(std::chrono::milliseconds(200));
  updater_thread_.release(std::chrono::milliseconds(200));
}

void set_status(LauncherApp& app, StatusKind kind, std::string text) {
  app.status_message = StatusMessage{std::move(text), kind, Clock::now() + kStatusLifetime};
}

// Cleans the name in the live profile itself. On failure saved_profile and the dirty time stay as
// they were, so the edit still counts as unsaved, and the error is shown even when quiet.
void save_profile(LauncherApp& app, bool quiet) {
  app.profile.display_name = interim_sanitize_display_name(app.profile.display_name);
  auto written = interim_write_profile_file(app.profile_path, app.profile);
  if (!written) {
    set_status(app, StatusKind::Error, "Failed to save profile: " + written.error().display());
    return;
  }
  app.saved_profile = app.profile;
  app.profile_dirty_since.reset();
  if (!quiet) set_status(app, StatusKind::Success, "Saved profile & settings.");
}

void send_update_request(LauncherApp& app) {
  if (app.update_in_flight) return;
  // The flag is set only after a successful send, so a failed one does not block the next try.
  if (app.update_requests.send(UpdateRequest{})) app.update_in_flight = true;
}

void drain_master_replies(LauncherApp& app) {
  std::optional<MasterQueryResult> last;
  // Empties the queue but keeps the newest reply: of two waiting, the first is dropped.
  while (auto reply = app.master_replies.try_recv()) {
    app.master_query_in_flight = false;
    last = std::move(reply);
  }
  if (!last || app.capture_mode()) return;
  app.server_list = std::move(last->servers);
  app.relay_statuses = std::move(last->relay_statuses);
}

void drain_update_replies(LauncherApp& app) {
  while (auto reply = app.update_replies.try_recv()) {
    app.update_in_flight = false;
    app.update_state = std::move(*reply);
  }
}

void auto_save_profile(LauncherApp& app, FrameContext& frame) {
  if (app.capture_mode()) return;
  if (interim_profiles_equal(app.profile, app.saved_profile)) {
    app.profile_dirty_since.reset();
    return;
  }
  auto now = frame.now();
  // The 600 ms run from the first frame that saw a change, not from the last keystroke: typing at
  // 0 and 500 ms is written by the first frame at or after 600 ms. Returning to the saved values
  // clears the timer.
  if (!app.profile_dirty_since) app.profile_dirty_since = now;
  if (now - *app.profile_dirty_since < std::chrono::milliseconds(600)) return;
  // Only a copy is cleaned, so a name still being typed does not change under the player.
  LauncherProfile cleaned = app.profile;
  cleaned.display_name = interim_sanitize_display_name(cleaned.display_name);
  // A failed write keeps the timer, so the next call tries again.
  if (!interim_write_profile_file(app.profile_path, cleaned)) return;
  // Stores the profile as typed, not the cleaned copy, which could differ from it and look like a
  // new edit on the next frame.
  app.saved_profile = app.profile;
  app.profile_dirty_since.reset();
}

}  // namespace tovrik::launcher
