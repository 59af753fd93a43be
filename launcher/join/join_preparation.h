// The game-folder side of the two join actions: Join prepares the folder
// (runner checks, module staging, join file) and starts the runner; Send to
// Game only writes the join file for a game that already runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/model/records.h"
#include "launcher/servers/server_list.h"
#include "platform/process.h"
#include "proto/error.h"

namespace tovrik::launcher {

// Engine folders inside a desktop game launcher's folder, used to point the
// player at the right executable: appends `folder` when it is a folder not
// yet listed (paths compared component by component) that holds a game
// engine executable.
void add_engine_folder(std::vector<std::string>& list, const std::string& folder);
// True when the folder directly holds an .exe that is not a launcher,
// installer, updater or uninstaller.
bool contains_engine_exe(const std::string& folder);
// The candidates under the runner folder, in the order they are named.
std::vector<std::string> engine_folder_candidates(const std::string& runner_folder);

// What a successful Join leaves: the staging note and the started runner.
struct PreparedJoin {
  std::string note;
  platform::Child runner;
};

// Join: validates the runner, stages the module from `launcher_folder` by
// install mode (or into mods/ beside a desktop game launcher), writes the
// join file and starts the runner. `password` is already trimmed.
Result<PreparedJoin> prepare_join(const ServerEntry& entry, std::string_view password,
                                  const LauncherProfile& profile, const std::string& launcher_folder);

// What Send to Game found: whether a proxy DLL is installed, and the runner
// folder it looked in.
struct SentJoin {
  bool proxy_found = false;
  std::string runner_folder;
};

// Send to Game: validates the runner and writes the join file where the
// installed module reads it; copies no DLL and starts nothing.
Result<SentJoin> write_join_for_running_game(const ServerEntry& entry, std::string_view password,
                                             const LauncherProfile& profile);

}  // namespace tovrik::launcher
