// The header bar: logo, wordmark, version badge, the six tab buttons and
// the right-hand actions (update button, hosting shortcut or live badge).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"
#include "proto/version.h"

namespace tovrik::launcher::ui {
namespace {

// Everything in the row is centred against this value, and draw_header_bar builds the bar's height
// from it.
constexpr float kRowHeight = 30;  // the logo's height sets the row
// Left, top, right, bottom in ImVec4 order, so y and w are the vertical margins: the bar is 10 +
// 30 + 10 = 50 high.
const ImVec4 kMargin(18, 10, 18, 10);

struct TabButton {
  LauncherTab tab;
  const char* label;
};
// The array order is the left-to-right order on screen. The size in the type must grow with the
// list.
constexpr std::array<TabButton, 6> kTabs = {{
    {LauncherTab::Servers, "Servers"},
    {LauncherTab::Friends, "Friends"},
    {LauncherTab::Profile, "Profile"},
    {LauncherTab::Characters, "Characters"},
    {LauncherTab::Host, "Host"},
    {LauncherTab::Settings, "Settings"},
}};

// Places the next item of the row so that an item `height` high is centred.
void centre_in_row(float row_top, float height) {
  // Call this after SameLine, which sets the cursor's y itself and would undo the centring. A 28
  // high button gets (30 - 28) / 2 = 1 below row_top; floor keeps the offset whole for odd
  // differences.
  ImGui::SetCursorPosY(row_top + std::floor((kRowHeight - height) / 2));
}

void draw_logo() {
  // The draw list calls below do not move the layout cursor, so this item reserves the logo's 30 x
  // 30 space and supplies the rectangle they are placed from.
  ImGui::Dummy(ImVec2(30, 30));
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 c(min.x + 15, min.y + 15);
  auto at = [&](float x, float y) { return ImVec2(c.x + x, c.y + y); };
  const ImU32 accent = palette::ACCENT;
  const ImU32 accent_95 = rgb(0x24e5dc, 95);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddCircleFilled(c, 15.5f, rgb(0x24e5dc, 24), 48);
  draw->AddCircleFilled(c, 13.5f, palette::ACCENT_FILL, 48);
  draw->AddCircle(c, 13.5f, accent, 48, 1.8f);
  // The three chords end inside the 13.5 ring: the outer ones reach sqrt(9.72² + 5.67²), about
  // 11.25 from the centre.
  draw->AddLine(at(-11.88f, 0), at(11.88f, 0), accent_95, 1.0f);
  draw->AddLine(at(-9.72f, -5.67f), at(9.72f, -5.67f), accent_95, 1.0f);
  draw->AddLine(at(-9.72f, 5.67f), at(9.72f, 5.67f), accent_95, 1.0f);
  draw->AddLine(at(-1.08f, 8.37f), at(0.54f, 1.89f), accent, 2.4f);
  const ImVec2 p = at(0.27f, -3.24f);
  draw->AddLine(at(0.54f, 1.89f), p, accent, 2.0f);
  const std::array<ImVec2, 5> kSpokes = {
      {{-7.56f, -1.89f}, {-5.94f, 2.97f}, {7.56f, -1.35f}, {5.94f, 3.24f}, {0.81f, -6.48f}}};
  for (const ImVec2& spoke : kSpokes) {
    draw->AddLine(p, ImVec2(p.x + spoke.x, p.y + spoke.y), palette::TEXT_BRIGHT, 1.9f);
  }
  // Drawn last so that the dot covers the point where the spokes and the stem meet.
  draw->AddCircleFilled(p, 2.0f, accent, 16);
}

ImVec2 tab_button_size(const char* label) {
  ImVec2 extent = text_size(label, 13.0f);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Short labels still get a 72 x 28 button; longer ones grow with their text and the frame
  // padding.
  return ImVec2(std::max(extent.x + 2 * padding.x, 72.0f), std::max(extent.y + 2 * padding.y, 28.0f));
}

}  // namespace

// Works from right to left: x starts at right_edge and is moved left by each item's width, plus
// the spacing for the second item. That second place holds the live badge, or the hosting
// shortcut, or nothing while the Host tab is open.
void draw_header_actions(LauncherApp& app, bool server_live, float row_top, float right_edge) {
  float x = right_edge;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  bool available = app.model.update_state.kind == UpdateCheckState::Kind::Available;
  float update_width = available ? 104 : 72;
  x -= update_width;
  ImGui::SameLine();
  ImGui::SetCursorPosX(x);
  centre_in_row(row_top, 28);
  bool update_clicked = available ? draw_primary_button("Update Ready", update_width, 28).clicked
                                  : draw_secondary_button("Update", update_width, 28).clicked;
  // Both labels lead to the same action; only the look and the width (104 or 72) depend on the
  // update state.
  if (update_clicked) request_update_check(app);

  if (server_live) {
    ImVec2 extent = text_size("SERVER LIVE", 11.0f);
    x -= spacing + extent.x + 14;
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    centre_in_row(row_top, extent.y + 5);
    draw_badge("SERVER LIVE", palette::SUCCESS, palette::SUCCESS_FILL, palette::SUCCESS);
  } else if (app.window.current_tab != LauncherTab::Host) {
    x -= spacing + 108;
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    centre_in_row(row_top, 28);
    if (draw_secondary_button("+ Host Server", 108, 28)) app.window.current_tab = LauncherTab::Host;
  }
}

void draw_header(LauncherApp& app, bool server_live, float right_edge) {
  // Taken before centre_in_row moves the cursor, since every later item is centred from this same
  // top.
  const float row_top = ImGui::GetCursorPosY();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  centre_in_row(row_top, 30);
  draw_logo();
  record_widget("logo");

  ImGui::SameLine(0, 4);
  ImVec2 wordmark = text_size("TOVRIK ONLINE", 16.0f);
  centre_in_row(row_top, wordmark.y);
  draw_label("TOVRIK ONLINE", 16.0f, palette::TEXT_BRIGHT);
  record_widget("TOVRIK ONLINE");

  ImGui::SameLine();
  std::string version = std::string("v") + kVersion;
  centre_in_row(row_top, text_size(version, 11.0f).y + 5);
  draw_badge(version, palette::ACCENT, palette::ACCENT_FILL, palette::ACCENT_STROKE);

  // Only the first tab stands 18 from the version badge; the loop then switches to the normal item
  // spacing.
  float gap = 18;
  for (const auto& button : kTabs) {
    ImGui::SameLine(0, gap);
    gap = spacing;
    ImVec2 size = tab_button_size(button.label);
    centre_in_row(row_top, size.y);
    bool current = app.window.current_tab == button.tab;
    ButtonLook look = current ? ButtonLook{13.0f, palette::ACCENT, palette::ACCENT_FILL, palette::ACCENT, 6}
                              : ButtonLook{13.0f, palette::TEXT_MUTED, rgb(0, 0), rgb(0, 0), 6};
    // The look was chosen before the click is known, so a newly opened tab is highlighted from the
    // next frame on.
    if (draw_framed_button(button.label, size, look)) app.window.current_tab = button.tab;
  }

  draw_header_actions(app, server_live, row_top, right_edge);
}

float draw_header_bar(LauncherApp& app, bool server_live) {
  const float height = kMargin.y + kRowHeight + kMargin.w;
  begin_panel("##header", 0, height, PanelLook{palette::HEADER_FILL, palette::BORDER, kMargin});
  // Must follow begin_panel, because it reads the current window. The value is relative to that
  // window, as SetCursorPosX expects.
  float right_edge = ImGui::GetWindowContentRegionMax().x;
  draw_header(app, server_live, right_edge);
  end_panel();
  return height;
}

}  // namespace tovrik::launcher::ui
