// The central area: the current tab's body in its container, and what the
// body asked for carried out after it returns.
#include <algorithm>
#include <string>
#include <vector>

#include "launcher/app/tab_requests.h"
#include "launcher/servers/server_filter.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"
#include "proto/text.h"

namespace tovrik::launcher::ui {
namespace {

const ImVec4 kMargin(18, 12, 18, 12);

void draw_servers(LauncherApp& app) {
  ImGui::BeginGroup();
  draw_server_filter_bar(app, app.model.server_counts);
  ImGui::EndGroup();

  add_space(6);
  // Taken before the card opens, so it is the width available outside the card's padding.
  float width = ImGui::GetContentRegionAvail().x;
  begin_card(CardLook{palette::CARD_FILL, palette::BORDER, 1, 7, ImVec4(12, 8, 12, 8)});
  draw_direct_connect(app, width);
  end_card();
  add_space(10);

  // The visible rows are places in the list, worked out again only when the
  // list, the chip or the search changed.
  ServersView& view = app.servers_view;
  const std::vector<ServerEntry>& list = app.model.server_list;
  const std::string query = text::ascii_lower(text::trim(view.search_text));
  VisibleServers& visible = view.visible_servers;
  visible.update(list, app.model.server_list_version, view.server_filter, query);

  const ServerEntry* selected = nullptr;
  if (visible.empty()) {
    // With no visible row the selection is cleared, and `selected` stays null for the drawing call
    // below.
    select_server(app, std::nullopt);
  } else {
    std::optional<std::size_t> at;
    if (view.selected_server_id) at = visible.find(list, *view.selected_server_id);
    // Falls back to the first visible row when nothing is selected or the selected server is
    // filtered out; the rows are not empty in this branch. The pointer refers into the model's
    // list, so that list must not be replaced before the tab is drawn.
    selected = &list[visible.rows()[at.value_or(0)]];
    // Stores the fallback as the selection, so the next frame finds it by id even if its place has
    // changed.
    if (!at) select_server(app, selected->id);
  }

  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The left column takes 62 percent and the right one the rest after a 14-pixel gap, each with a
  // minimum: 1000 pixels give 620 and 366.
  float left = std::max(0.62f * avail.x, 520.0f);
  float right = std::max(avail.x - left - 14, 300.0f);
  float height = std::max(avail.y, 320.0f);
  ServersTabRequests requests;
  ImGui::BeginGroup();
  draw_servers_tab(app, left, right, height, selected, requests);
  ImGui::EndGroup();
  // Carried out only after the drawing has ended, so a request cannot change the list while
  // `selected` still points into it.
  apply_servers_tab_requests(app, requests);
}

void draw_friends(LauncherApp& app) {
  FriendsTabRequests requests;
  // ImGui needs EndChild whatever BeginChild returns, so the result is not tested. The item width
  // is pushed and popped inside the child to keep the two stacks balanced.
  ImGui::BeginChild("friends_scroll", ImVec2(0, 0), false);
  ImGui::PushItemWidth(kTextFieldWidth);
  draw_friends_tab(app, requests);
  ImGui::PopItemWidth();
  ImGui::EndChild();
  apply_friends_tab_requests(app, requests);
}

void draw_profile(LauncherApp& app) {
  begin_card();
  draw_profile_tab(app);
  end_card();
}

void draw_characters(LauncherApp& app) {
  float gap = ImGui::GetStyle().ItemSpacing.x;
  // Two equal columns share what the gap leaves; the lower bound of 0 keeps a very narrow window
  // from giving a negative width.
  float column = std::max(0.0f, (ImGui::GetContentRegionAvail().x - gap) / 2);
  CharactersTabRequests requests;
  draw_characters_tab(app, column, gap, requests);
  apply_characters_tab_requests(app, requests);
}

void draw_host(LauncherApp& app, bool running) {
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // Same scheme as the Servers tab with a 48 percent share: 1000 pixels give 480 and 506.
  float left = std::max(0.48f * avail.x, 400.0f);
  float right = std::max(avail.x - left - 14, 360.0f);
  float height = std::max(avail.y, 360.0f);
  ImGui::BeginGroup();
  draw_host_tab(app, left, right, height, running);
  ImGui::EndGroup();
}

void draw_settings(LauncherApp& app) {
  SettingsTabRequests requests;
  ImGui::BeginChild("settings_scroll", ImVec2(0, 0), false);
  ImGui::PushItemWidth(kTextFieldWidth);
  draw_settings_tab(app, requests);
  ImGui::PopItemWidth();
  ImGui::EndChild();
  apply_settings_tab_requests(app, requests);
}

}  // namespace

void draw_central_panel(LauncherApp& app, bool server_live) {
  // Only the current tab's body runs in a frame, so work such as bringing the visible servers up
  // to date waits until its tab is shown.
  switch (app.window.current_tab) {
    case LauncherTab::Servers: draw_servers(app); break;
    case LauncherTab::Friends: draw_friends(app); break;
    case LauncherTab::Profile: draw_profile(app); break;
    case LauncherTab::Characters: draw_characters(app); break;
    case LauncherTab::Host: draw_host(app, server_live); break;
    case LauncherTab::Settings: draw_settings(app); break;
  }
}

void draw_central_area(LauncherApp& app, float top, bool server_live) {
  // The area reaches from `top` to the bottom of the window; when the window is shorter than
  // `top`, the panel still gets a height of 1.
  float height = ImGui::GetMainViewport()->Size.y - top;
  begin_panel("##central", top, std::max(height, 1.0f), PanelLook{palette::PAGE_FILL, 0, kMargin});
  draw_central_panel(app, server_live);
  end_panel();
}

}  // namespace tovrik::launcher::ui
