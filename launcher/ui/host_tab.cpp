// Host tab (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_host_tab(LauncherApp&, float, float, float, bool) { draw_empty_state("Host", "Nothing here yet."); }

}  // namespace tovrik::launcher::ui
