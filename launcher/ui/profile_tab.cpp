// Profile tab (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_profile_tab(LauncherApp&) { draw_empty_state("Profile", "Nothing here yet."); }

}  // namespace tovrik::launcher::ui
