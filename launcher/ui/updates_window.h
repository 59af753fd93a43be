// The two views of the release check: the Launcher Updates window (opened
// from the header and from Settings) and the updates section of the Settings
// tab. Both show the installed version and the check's state, toggle the
// start-up check and offer a new check; the window also offers Update Now.
#pragma once

#include "launcher/app/app.h"

namespace tovrik::launcher::ui {

// What the window's buttons asked for in one frame; carried out after it.
struct UpdatesWindowRequests {
  bool check_again = false;
  bool update_now = false;
  bool close = false;
};

// The window's content (the frame shows it in its own window and carries
// the requests out after it), and its button row.
void draw_updates_window(LauncherApp& app, UpdatesWindowRequests& requests);
void draw_updates_window_buttons(UpdatesWindowRequests& requests, bool in_flight);

// The Settings section (drawn inside the tab's card), and its button row.
void draw_updates_section(LauncherApp& app);
void draw_updates_section_buttons(LauncherApp& app);

}  // namespace tovrik::launcher::ui
