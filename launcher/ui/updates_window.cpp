// The Launcher Updates window (placeholder until the release check's own
// views land): only a way to close it.
#include "launcher/ui/updates_window.h"

#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_updates_window(LauncherApp&, UpdatesWindowRequests& requests) {
  if (draw_secondary_button("Cancel", 82, 30)) requests.close = true;
}

void draw_updates_section(LauncherApp&) {}

}  // namespace tovrik::launcher::ui
