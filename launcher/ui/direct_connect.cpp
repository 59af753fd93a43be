// Servers tab: the direct-connect box. The player types an address or a
// room code (and maybe a password) and joins at once, once the box has drawn.
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "launcher/app/join_actions.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

namespace {

constexpr float kRowHeight = 26;

// Places the next item of the row so that an item `height` high sits
// centred in it.
void centre_in_row(float row_top, float height) {
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (kRowHeight - height) / 2));
}

}  // namespace

void draw_direct_connect(LauncherApp& app, float width) {
  ServersView& view = app.servers_view;
  const float content_width = std::max(width - 26, 400.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_top = origin.y;
  const float field_height = ImGui::GetFrameHeight();

  const ImVec2 label_size = text_size("Direct Connect", 12.5f);
  centre_in_row(row_top, label_size.y);
  draw_label("Direct Connect", 12.5f, palette::ACCENT);

  // Enter in either field connects, as the Connect button does.
  std::optional<DirectJoinKind> action;
  ImGui::SameLine();
  const float remaining = origin.x + content_width - ImGui::GetCursorScreenPos().x;
  centre_in_row(row_top, field_height);
  if (draw_text_field("direct_address", "IP:Port or Room Code (e.g. 203.0.113.10:27025 or ABC-7K9)",
                      view.direct_address, std::max(remaining - 390, 200.0f), ImGuiInputTextFlags_EnterReturnsTrue)) {
    action = DirectJoinKind::Join;
  }

  ImGui::SameLine();
  centre_in_row(row_top, field_height);
  if (draw_text_field("direct_password", "Optional password", view.direct_password, 150,
                      ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue)) {
    action = DirectJoinKind::Join;
  }

  ImGui::SameLine();
  centre_in_row(row_top, kRowHeight);
  if (draw_primary_button("Connect", 82, kRowHeight)) action = DirectJoinKind::Join;
  ImGui::SameLine();
  centre_in_row(row_top, kRowHeight);
  const Response send = draw_secondary_button("Send to Game", 104, kRowHeight);
  if (send.hovered) draw_tooltip("Joins inside an already-running game without launching a second window.");
  if (send) action = DirectJoinKind::SendToGame;

  // The row takes the content width whatever its items need.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top));
  ImGui::Dummy(ImVec2(content_width, kRowHeight));

  if (action) join_direct_target(app, *action);
}

}  // namespace tovrik::launcher::ui
