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

// The badges fill from the right edge towards `left_edge`, in list order
// (the last relay at the right edge); when not all fit, the first ones are
// shown and a "+N" at the right edge counts the others.
void draw_relay_badges(const std::vector<RelayStatus>& statuses, float row_top, float left_edge,
                       float right_edge) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  std::vector<RelayBadge> badges;
  std::vector<float> widths;
  for (const auto& status : statuses) {
    badges.push_back(relay_badge(status));
    widths.push_back(badge_width(badges.back().text));
  }
  const int shown = badges_that_fit(widths, right_edge - left_edge, spacing);
  const float badge_height = text_size("Ag", 11.0f).y + 5;
  float x = right_edge;
  auto place = [&](float width) {
    x -= width;
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    centre_in_row(row_top, badge_height);
    x -= spacing;
  };
  if (shown < static_cast<int>(badges.size())) {
    std::string left_out;
    for (std::size_t i = static_cast<std::size_t>(shown); i < badges.size(); ++i) {
      left_out += (left_out.empty() ? "" : "\n") + badges[i].text;
    }
    const int more = static_cast<int>(badges.size()) - shown;
    place(badge_width(more_badge_text(more)));
    draw_more_badge(more, left_out, palette::TEXT_DIM, palette::CARD_FILL, palette::BORDER);
  }
  for (int i = shown; i-- > 0;) {
    const RelayBadge& badge = badges[static_cast<std::size_t>(i)];
    place(widths[static_cast<std::size_t>(i)]);
    draw_badge(badge.text, badge.colour, palette::CARD_FILL, palette::BORDER);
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
  // Window x where the badges may begin: one item gap after the labels.
  const float labels_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

  draw_relay_badges(statuses, row_top, labels_end + ImGui::GetStyle().ItemSpacing.x, right_edge);
}

float draw_status_strip_bar(LauncherApp& app, float top) {
  const float height = std::max(20.0f, kMargin.y + row_height() + kMargin.w);
  begin_panel("tovrik_status_strip", top, height, PanelLook{palette::PAGE_FILL, palette::BORDER, kMargin});
  const LauncherModel& model = app.model;
  draw_status_strip(model.profile, model.server_counts, model.relay_statuses, ImGui::GetWindowContentRegionMax().x);
  end_panel();
  return height;
}

}  // namespace tovrik::launcher::ui
