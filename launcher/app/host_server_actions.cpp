#include "launcher/app/host_server_actions.h"

#include <utility>

#include "launcher/host/hosted_server.h"
#include "launcher/model/host_config.h"
#include "launcher/host/server_toml.h"

namespace tovrik::launcher {

Status start_hosted_server(LauncherApp& app) {
  // The field is empty only because the saved password cannot be opened:
  // starting now would host an open server the host never asked for.
  if (host_password_unopened(app.model.profile.host_config)) {
    return Error(std::string(kUnopenedPasswordRefusal));
  }
  save_profile(app, /*quiet=*/true);
  const HostServerConfig copy = clone_host_config(app.model.profile.host_config);
  return start_hosted_server(app.workers.hosted_server, copy);
}

void host_start_server(LauncherApp& app) {
  Status started = start_hosted_server(app);
  // An earlier server's exit not told yet (the start's own poll may have
  // just seen it) is old news once the player starts a new one; the
  // console keeps its line.
  app.workers.hosted_server.unreported_exit.reset();
  if (!started) {
    set_status(app, StatusKind::Error, started.error().display());
    return;
  }
  set_status(app, StatusKind::Success, "Dedicated server started.");
}

void host_stop_server(LauncherApp& app) {
  stop_hosted_server(app.workers.hosted_server);
  set_status(app, StatusKind::Info, "Dedicated server stopped.");
}

void host_write_server_toml(LauncherApp& app) {
  const HostServerConfig& config = app.model.profile.host_config;
  const auto path = resolve_server_toml_path(config);
  (void)create_parent_folders(path);  // the write below reports what matters
  if (auto written = write_server_toml(path, render_server_toml(config)); !written) {
    set_status(app, StatusKind::Error, "Failed to write server.toml: " + written.error().root());
    return;
  }
  save_profile(app, /*quiet=*/true);
  set_status(app, StatusKind::Success, "Wrote " + path_text(path));
}

void report_hosted_server_exit(LauncherApp& app) {
  auto exit = std::exchange(app.workers.hosted_server.unreported_exit, std::nullopt);
  if (exit) set_status(app, StatusKind::Error, "Dedicated server exited with status: " + *exit);
}

void host_submit_command(LauncherApp& app) {
  const std::string command = std::exchange(app.host_view.console_input, std::string());
  if (auto sent = send_console_command(app.workers.hosted_server, command); !sent) {
    set_status(app, StatusKind::Error, sent.error().display());
  }
}

void host_quick_command(LauncherApp& app, std::string_view command) {
  (void)send_console_command(app.workers.hosted_server, command);
}

void clear_host_console(LauncherApp& app) { app.workers.hosted_server.console->clear(); }

}  // namespace tovrik::launcher
