// Placeholder of the join actions until their own module lands.
#include "launcher/join_actions.h"

#include "launcher/app.h"

namespace tovrik::launcher {

void join_server(LauncherApp& app, const ServerEntry& entry, const std::string&) {
  set_status(app, StatusKind::Error, "Failed to launch " + entry.name);
}

void send_join_to_running_game(LauncherApp& app, const ServerEntry& entry, const std::string&) {
  set_status(app, StatusKind::Error, "Failed to launch " + entry.name);
}

}  // namespace tovrik::launcher
