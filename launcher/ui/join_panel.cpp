// Servers tab: the join panel (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_join_panel(LauncherApp&, float, float, const ServerEntry*, ServersTabRequests&) {
  draw_empty_state("Select a server", "Pick any server from the list to inspect details and join.");
}

}  // namespace tovrik::launcher::ui
