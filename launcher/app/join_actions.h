// The two ways into a game from a chosen server, a favourite or the
// direct-connect box: Join (prepare the game folder, write the join file,
// start the runner) and Send to Game (only write the join file for a game
// that already runs). Both report through the one status message and return
// nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launcher/model/records.h"
#include "launcher/servers/server_list.h"
#include "launcher/app/status_message.h"
#include "platform/process.h"

namespace tovrik::launcher {

struct LauncherApp;

// Prepares the game folder, writes the join file and starts the runner.
void join_server(LauncherApp& app, const ServerEntry& entry, const std::string& password);
// Writes the join file for a game that already runs.
void send_join_to_running_game(LauncherApp& app, const ServerEntry& entry, const std::string& password);

// The direct-connect box's "Connect" (and Enter in its fields) and "Send to
// Game": the typed address or room code, with the typed password, joined one
// of the two ways; a text that names no target is an Error status.
enum class DirectJoinKind { Join, SendToGame };
void join_direct_target(LauncherApp& app, DirectJoinKind kind);

// What an action leaves for the window to show and change.
struct JoinOutcome {
  StatusKind kind = StatusKind::Info;
  std::string message;
  bool select_entry = false;       // the entry becomes the selected server
  bool open_settings = false;      // the Settings tab is shown
  platform::Child runner;          // the runner, when one was started
};

// The work of the two actions on a profile; `launcher_folder` is where the
// module's DLL is found.
JoinOutcome join_outcome(const ServerEntry& entry, std::string_view password,
                         const LauncherProfile& profile, const std::string& launcher_folder);
JoinOutcome send_to_game_outcome(const ServerEntry& entry, std::string_view password,
                                 const LauncherProfile& profile);

}  // namespace tovrik::launcher
