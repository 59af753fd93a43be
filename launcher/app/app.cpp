#include "launcher/app/app.h"

#include <utility>

#include "launcher/app/warning_log.h"
#include "launcher/capture/capture_sample.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "launcher/model/profile_saving.h"
#include "launcher/servers/builtin_relays.h"

namespace tovrik::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// What a write had to say: the player is told of a replaced key
// file (it costs a password sealed with the old key), the log of the rest.
// True when the player was told something.
bool report_write_notes(LauncherApp& app, ProfileWriteNotes& notes) {
  if (!notes.warning.empty()) log_warning(notes.warning);
  if (notes.notice.empty()) return false;
  set_status(app, StatusKind::Info, std::move(notes.notice));
  return true;
}

}  // namespace

LauncherApp::LauncherApp(std::optional<std::string> capture_path, std::string profile_path) {
  capture.capture_path = std::move(capture_path);
  model.profile_path = std::move(profile_path);
  LoadedProfile loaded = load_profile_file(model.profile_path);
  model.profile = std::move(loaded.profile);

  auto [master_tx, master_rx] = make_channel<RelayList>();
  auto [master_reply_tx, master_reply_rx] = make_channel<MasterQueryResult>();
  workers.master_requests = std::move(master_tx);
  workers.master_replies = std::move(master_reply_rx);
  master_thread_.start("tovrik-launcher-master",
                       [requests = std::make_shared<Receiver<RelayList>>(std::move(master_rx)),
                        replies = std::move(master_reply_tx)]() mutable {
                         master_worker(std::move(*requests), std::move(replies));
                       });

  if (!capture_mode()) {
    request_master_refresh(workers.master_requests, workers.master_query_in_flight, model.profile.custom_relays);
    for (const auto& relay : kBuiltinRelays) {
      model.relay_statuses.push_back(RelayStatus{std::string(relay.name), {}, false});
    }
  } else {
    model.profile.display_name = kCaptureDisplayName;
    set_server_list(*this, capture_sample_servers());
    servers_view.selected_server_id = "demo-1";
    model.relay_statuses = capture_sample_relay_statuses();
  }

  auto [update_tx, update_rx] = make_channel<UpdateRequest>();
  auto [update_reply_tx, update_reply_rx] = make_channel<UpdateCheckState>();
  workers.update_requests = std::move(update_tx);
  workers.update_replies = std::move(update_reply_rx);
  updater_thread_.start("tovrik-launcher-updater",
                        [requests = std::make_shared<Receiver<UpdateRequest>>(std::move(update_rx)),
                         replies = std::move(update_reply_tx)]() mutable {
                          update_worker(std::move(*requests), std::move(replies));
                        });

  if (!capture_mode() && model.profile.auto_check_updates) {
    send_update_request(*this);
    model.update_state = UpdateCheckState::checking();
  }

  // In capture mode the sample name is in both copies, so the auto-save (off
  // there anyway) sees no change.
  model.saved_profile = clone_profile(model.profile);
  // A fresh profile is written at once: its UID is the player's identity on
  // every server from the first join on, and must outlive this run. (An
  // unusable file is kept aside by the write.) A file that was read is
  // left as it is.
  if (!capture_mode() && !loaded.from_file) save_profile(*this, /*quiet=*/true);
}

LauncherApp::~LauncherApp() {
  settings_view.runner_dialog.reset();
  stop_hosted_server(workers.hosted_server);
  workers.master_requests.reset();
  workers.update_requests.reset();
  workers.master_replies.reset();
  workers.update_replies.reset();
  // An idle worker ends as soon as its request channel closes; a busy one
  // (a relay query or a release check under way) is let go.
  master_thread_.release(std::chrono::milliseconds(200));
  updater_thread_.release(std::chrono::milliseconds(200));
}

void set_status(LauncherApp& app, StatusKind kind, std::string text) {
  app.model.status_message = make_status(kind, std::move(text), Clock::now());
}

void select_server(LauncherApp& app, std::optional<std::string> id) {
  ServersView& view = app.servers_view;
  if (view.selected_server_id != id) view.join_password.clear();
  view.selected_server_id = std::move(id);
}

void save_profile(LauncherApp& app, bool quiet) {
  LauncherModel& model = app.model;
  ProfileWriteNotes notes;
  Status saved =
      save_profile_now(model.profile_path, model.profile, model.saved_profile, model.profile_dirty_since, &notes);
  if (!saved) {
    // The step, the path it worked on and the system's reason; and what a key
    // file replaced on the way cost, which no later save would tell.
    std::string text = "Failed to save profile: " + saved.error().chain();
    if (!notes.notice.empty()) text += cat(". ", notes.notice);
    set_status(app, StatusKind::Error, std::move(text));
    return;
  }
  if (report_write_notes(app, notes)) return;
  if (!quiet) set_status(app, StatusKind::Success, "Saved profile & settings.");
}

void send_update_request(LauncherApp& app) {
  LauncherWorkers& workers = app.workers;
  if (workers.update_in_flight) return;
  if (workers.update_requests.send(UpdateRequest{})) workers.update_in_flight = true;
}

void set_server_list(LauncherApp& app, std::vector<ServerEntry> servers) {
  LauncherModel& model = app.model;
  model.server_list = std::move(servers);
  ++model.server_list_version;
  model.server_counts = count_server_entries(model.server_list);
}

void drain_master_replies(LauncherApp& app) {
  std::optional<MasterQueryResult> last;
  while (auto reply = app.workers.master_replies.try_recv()) {
    app.workers.master_query_in_flight = false;
    last = std::move(reply);
  }
  if (!last || app.capture_mode()) return;
  set_server_list(app, std::move(last->servers));
  app.model.relay_statuses = std::move(last->relay_statuses);
}

void drain_update_replies(LauncherApp& app) {
  while (auto reply = app.workers.update_replies.try_recv()) {
    app.workers.update_in_flight = false;
    app.model.update_state = std::move(*reply);
  }
}

void auto_save_profile(LauncherApp& app, FrameContext& frame) {
  if (app.capture_mode()) return;
  LauncherModel& model = app.model;
  ProfileWriteNotes notes;
  autosave_profile_step(model.profile_path, model.profile, model.saved_profile, model.profile_dirty_since,
                        frame.now(), &notes);
  report_write_notes(app, notes);
}

}  // namespace tovrik::launcher
