// Friends tab (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_friends_tab(LauncherApp&, FriendsTabRequests&) { draw_empty_state("Friends", "Nothing here yet."); }

}  // namespace tovrik::launcher::ui
