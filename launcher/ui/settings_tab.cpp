// Settings tab (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_settings_tab(LauncherApp&, SettingsTabRequests&) { draw_empty_state("Settings", "Nothing here yet."); }

}  // namespace tovrik::launcher::ui
