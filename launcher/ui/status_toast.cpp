// The status message: a framed line over the bottom-right corner of the
// window, until five seconds after it was set.
#include <algorithm>
#include <string>

#include "launcher/ui/panels.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

ImU32 border_colour(StatusKind kind) {
  switch (kind) {
    case StatusKind::Info: return palette::ACCENT;
    case StatusKind::Success: return palette::SUCCESS;
    case StatusKind::Error: return palette::DANGER;
  }
  return palette::ACCENT;
}

}  // namespace

void draw_status_toast(LauncherApp& app, const FrameContext& frame) {
  const StatusMessage* live = live_status(app.model.status_message, frame.now());
  if (!live) return;
  const StatusMessage& message = *live;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 18, viewport->Pos.y + viewport->Size.y - 18),
                          ImGuiCond_Always, ImVec2(1, 1));
  // The toolkit pads both sides alike: 14 left and right, 10 top and bottom.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::CARD_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, border_colour(message.kind));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav;
  ImGui::Begin("##status_toast", nullptr, kFlags);
  // A long message wraps rather than run past the window's left edge.
  const float widest = std::max(100.0f, viewport->Size.x - 2 * 18 - 2 * 14);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + widest);
  draw_label(message.text, 12.5f, palette::TEXT_BRIGHT);
  ImGui::PopTextWrapPos();
  record_widget("status: " + message.text);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace tovrik::launcher::ui
