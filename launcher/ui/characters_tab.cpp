// Characters tab (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_characters_tab(LauncherApp&, float, float, CharactersTabRequests&) { draw_empty_state("Characters", "Nothing here yet."); }

}  // namespace tovrik::launcher::ui
