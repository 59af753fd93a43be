// Servers tab: the direct-connect box (placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_direct_connect(LauncherApp&, float width) { ImGui::Dummy(ImVec2(width - 24, 0)); }

}  // namespace tovrik::launcher::ui
