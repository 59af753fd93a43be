// The Launcher Updates window's content and the Settings tab's updates
// section. The window's buttons only raise requests; the frame carries them
// out after the window is drawn.
#pragma once

#include "launcher/app.h"

namespace tovrik::launcher::ui {

struct UpdatesWindowRequests {
  bool check_again = false;
  bool update_now = false;
  bool close = false;
};

// The content of the Launcher Updates window.
void draw_updates_window(LauncherApp& app, UpdatesWindowRequests& requests);
// The updates section inside the Settings tab.
void draw_updates_section(LauncherApp& app);

}  // namespace tovrik::launcher::ui
