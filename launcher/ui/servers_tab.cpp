// Servers tab: the toolbar and the server table (empty-state placeholder).
#include "launcher/ui/tabs.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

void draw_server_filter_bar(LauncherApp&, const ServerFilterCounts&) {}

void draw_servers_tab(LauncherApp& app, float table_width, float panel_width, float height,
                      const std::vector<ServerEntry>&, const ServerEntry* selected, ServersTabRequests& requests) {
  ImGui::BeginChild("server_table_column", ImVec2(table_width, height), false);
  draw_empty_state("No servers match your filter",
                   app.master_query_in_flight
                       ? "Querying US-West, EU-Central & SA-East relays..."
                       : "Click Refresh, adjust filters, or start your own server in the Host tab.");
  ImGui::EndChild();
  ImGui::SameLine(0, 10);
  ImGui::BeginChild("join_panel_column", ImVec2(panel_width, height), false);
  draw_join_panel(app, panel_width, height, selected, requests);
  ImGui::EndChild();
}

}  // namespace tovrik::launcher::ui
