// The release check: the updater thread and the requests the window makes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/channel.h"

namespace tovrik::launcher {

struct LauncherApp;

struct UpdateCheckState {
  enum class Kind : std::uint8_t { NotChecked = 0, Checking = 1, UpToDate = 2, Available = 3, Failed = 4 };
  Kind kind = Kind::NotChecked;
  std::string text;  // the tag (UpToDate, Available) or the message (Failed)
};

// A release-check request carries no data.
struct UpdateRequest {};

// Body of the thread "tovrik-launcher-updater": one state per request;
// returns when the request channel closes.
void update_worker(Receiver<UpdateRequest> requests, Sender<UpdateCheckState> replies);

// Opens the Launcher Updates window; starts a check when none was made yet
// or the last one failed.
void request_update_check(LauncherApp& app);
// Starts a new check whatever the state.
void restart_update_check(LauncherApp& app);

}  // namespace tovrik::launcher
