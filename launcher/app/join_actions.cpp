/*
 * Splits a join into two steps: join_outcome or send_to_game_outcome checks the entry and the
 * profile, does the work and returns a JoinOutcome without touching LauncherApp; apply then
 * carries that result into the selection, the tab, the runner list and the status. The checks run
 * in a fixed order, password before runner path, and the first failure ends the action.
 * join_direct_target turns the typed address into an entry and hands it to the same two actions.
 */
#include "launcher/app/join_actions.h"

#include <variant>

#include "launcher/app/app.h"
#include "launcher/app/launcher_folder.h"
#include "launcher/join/join_preparation.h"
#include "launcher/servers/direct_target.h"
#include "proto/error.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace {

JoinOutcome error_outcome(std::string message) {
  JoinOutcome o;
  o.kind = StatusKind::Error;
  o.message = std::move(message);
  return o;
}

// The password rule both actions share: a protected entry needs one.
std::optional<JoinOutcome> missing_password(const ServerEntry& entry, std::string_view password) {
  // Blank text counts as no password: three spaces are refused for a protected entry, while an
  // unprotected one passes whatever was typed.
  if (!entry.password_required || !text::trim(password).empty()) return std::nullopt;
  JoinOutcome o = error_outcome(entry.name + " requires a password \u2014 enter it in the detail panel.");
  // The message points to the detail panel, so the entry has to become the selected one.
  o.select_entry = true;
  return o;
}

std::optional<JoinOutcome> missing_runner(const LauncherProfile& profile, const char* message) {
  if (!text::trim(profile.runner_exe_path).empty()) return std::nullopt;
  JoinOutcome o = error_outcome(message);
  o.open_settings = true;
  return o;
}

// Takes a finished outcome, so the password has already been used when select_server clears the
// typed one on a change of selection.
void apply(LauncherApp& app, const ServerEntry& entry, JoinOutcome outcome) {
  if (outcome.select_entry) select_server(app, entry.id);
  if (outcome.open_settings) app.window.current_tab = LauncherTab::Settings;
  // Ownership of the child moves to the workers, where a later join can reap it; an outcome that
  // started nothing holds an empty child.
  if (outcome.runner) app.workers.started_runners.add(std::move(outcome.runner));
  set_status(app, outcome.kind, std::move(outcome.message));
}

}  // namespace

JoinOutcome join_outcome(const ServerEntry& entry, std::string_view password,
                         const LauncherProfile& profile, const std::string& launcher_folder) {
  if (auto o = missing_password(entry, password)) return std::move(*o);
  if (auto o = missing_runner(profile,
                              "Configure your DirectX 12 runner executable path in Settings before joining.")) {
    return std::move(*o);
  }
  // Trimmed like the check above, so " abc " is passed on as "abc".
  auto prepared = prepare_join(entry, text::trim(password), profile, launcher_folder);
  if (!prepared) return error_outcome(prepared.error().display());
  JoinOutcome o;
  o.kind = StatusKind::Success;
  o.message = cat("Launching into ", entry.name, " (", prepared->note, ").");
  o.runner = std::move(prepared->runner);
  return o;
}

JoinOutcome send_to_game_outcome(const ServerEntry& entry, std::string_view password,
                                 const LauncherProfile& profile) {
  if (auto o = missing_password(entry, password)) return std::move(*o);
  if (auto o = missing_runner(profile, "Configure your DirectX 12 runner executable path in Settings first.")) {
    return std::move(*o);
  }
  auto sent = write_join_for_running_game(entry, text::trim(password), profile);
  if (!sent) return error_outcome(sent.error().display());
  JoinOutcome o;
  // The join file is written in both cases; without a proxy DLL beside the runner the result is
  // only a notice, since the game may not connect by itself.
  if (sent->proxy_found) {
    o.kind = StatusKind::Success;
    o.message = cat("Sent join request for ", entry.name, " to your running game (connects within ~1s).");
  } else {
    o.kind = StatusKind::Info;
    o.message = cat("Warning: no dxgi.dll or version.dll found in ", sent->runner_folder,
                    " \u2014 launch via Join once if the game does not auto-connect.");
  }
  return o;
}

void join_server(LauncherApp& app, const ServerEntry& entry, const std::string& password) {
  // Clears out ended runners before this join may add another; sending to a running game starts
  // none and skips this.
  app.workers.started_runners.reap_finished();
  apply(app, entry, join_outcome(entry, password, app.model.profile, launcher_folder()));
}

void send_join_to_running_game(LauncherApp& app, const ServerEntry& entry, const std::string& password) {
  apply(app, entry, send_to_game_outcome(entry, password, app.model.profile));
}

void join_direct_target(LauncherApp& app, DirectJoinKind kind) {
  DirectTarget target = parse_direct_target(app.servers_view.direct_address, app.servers_view.direct_password);
  // `rejected` points into `target`, so this case must be finished before `target` is moved from
  // below.
  if (auto* rejected = std::get_if<DirectTarget::Rejected>(&target.value)) {
    set_status(app, StatusKind::Error, rejected->message);
    return;
  }
  DirectJoin join = direct_join_entry(std::move(target));
  if (kind == DirectJoinKind::Join) {
    join_server(app, join.entry, join.password);
  } else {
    send_join_to_running_game(app, join.entry, join.password);
  }
}

}  // namespace tovrik::launcher
