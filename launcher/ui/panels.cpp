/*
 * Opens and closes a borderless-layout window that spans the main viewport's width at a given
 * distance from its top. Each begin_panel needs one end_panel, which takes back the item width
 * before it ends the window.
 */
#include "launcher/ui/panels.h"

#include "launcher/ui/theme.h"

namespace tovrik::launcher::ui {

void begin_panel(const char* id, float top, float height, const PanelLook& look) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + top));
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(look.margin.x, look.margin.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.stroke ? 1.0f : 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, look.fill);
  ImGui::PushStyleColor(ImGuiCol_Border, look.stroke);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin(id, nullptr, kFlags);
  // Begin has already used these values for this window, so they are popped at once and do not
  // reach child windows or popups opened inside the panel.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImGui::PushItemWidth(kTextFieldWidth);
}

void end_panel() {
  ImGui::PopItemWidth();
  ImGui::End();
}

}  // namespace tovrik::launcher::ui
