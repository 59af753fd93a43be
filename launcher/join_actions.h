// The two ways into a game from a chosen server.
#pragma once

#include <string>

#include "launcher/server_list.h"

namespace tovrik::launcher {

struct LauncherApp;

// Prepares the game folder, writes the join file and starts the runner.
void join_server(LauncherApp& app, const ServerEntry& entry, const std::string& password);
// Writes the join file for a game that already runs.
void send_join_to_running_game(LauncherApp& app, const ServerEntry& entry, const std::string& password);

}  // namespace tovrik::launcher
