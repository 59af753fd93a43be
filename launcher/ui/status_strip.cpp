// The status strip under the header: who is signed in, how many servers
// and players the last query found, and one badge per relay.
#include <cmath>
#include <cstdint>
#include <string>

#include "launcher/ui/panels.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

const ImVec4 kMargin(18, 6, 18, 6);

float row_height() { return text_size("Ag", 11.0f).y + 5; }  // a relay badge is the tallest item

void centre_in_row(float row_top, float height) {
  ImGui::SetCursorPosY(row_top + std::floor((row_height() - height) / 2));
}

struct RelayBadge {
  std::string text;
  ImU32 colour;
};

RelayBadge relay_badge(const RelayStatus& status) {
  if (status.ping_ms) {
    std::uint32_t ping = *status.ping_ms;
    ImU32 colour = ping <= 60 ? palette::SUCCESS : ping <= 120 ? palette::ACCENT : palette::WARNING;
    return {status.name + "  " + std::to_string(ping) + "ms", colour};
  }
  return {status.name + (status.online ? "  online" : "  --"), palette::TEXT_DIM};
}

void draw_separator_dot(float row_top) {
  ImGui::SameLine();
  centre_in_row(row_top, ImGui::GetTextLineHeight());
  ImGui::PushStyleColor(ImGuiCol_Text, palette::BUTTON_STROKE);
  ImGui::TextUnformatted("\u00b7");
  ImGui::PopStyleColor();
}

}  // namespace

void draw_relay_badges(const std::vector<RelayStatus>& statuses, float row_top, float right_edge) {
  float x = right_edge;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) {
    RelayBadge badge = relay_badge(*it);
    ImVec2 extent = text_size(badge.text, 11.0f);
    x -= extent.x + 14;
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    centre_in_row(row_top, extent.y + 5);
    draw_badge(badge.text, badge.colour, palette::CARD_FILL, palette::BORDER);
    x -= spacing;
  }
}

void draw_status_strip(const LauncherProfile& profile, const ServerFilterCounts& servers,
                       const std::vector<RelayStatus>& statuses, float right_edge) {
  const float row_top = ImGui::GetCursorPosY();
  const float dot_height = std::max(9.0f, text_size("Ag", 12.0f).y);

  centre_in_row(row_top, dot_height);
  draw_status_dot(palette::ACCENT, "Signed in as @" + profile.display_name);
  draw_separator_dot(row_top);
  ImGui::SameLine();
  centre_in_row(row_top, dot_height);
  draw_status_dot(servers.all == 0 ? palette::TEXT_DIM : palette::SUCCESS,
                  std::to_string(servers.all) + " servers up");
  draw_separator_dot(row_top);
  ImGui::SameLine();
  centre_in_row(row_top, dot_height);
  draw_status_dot(palette::ACCENT, std::to_string(servers.players) + " players online");

  draw_relay_badges(statuses, row_top, right_edge);
}

float draw_status_strip_bar(LauncherApp& app, float top) {
  const float height = std::max(20.0f, kMargin.y + row_height() + kMargin.w);
  begin_panel("tovrik_status_strip", top, height, PanelLook{palette::PAGE_FILL, palette::BORDER, kMargin});
  draw_status_strip(app.profile, app.server_counts, app.relay_statuses, ImGui::GetWindowContentRegionMax().x);
  end_panel();
  return height;
}

}  // namespace tovrik::launcher::ui
