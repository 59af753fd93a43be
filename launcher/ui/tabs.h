// The tab bodies the central panel draws, one file each. A body reads the
// state, keeps its own widget state, and turns each click into one call of
// the app's actions (launcher/app/actions.h), or, where the call must wait
// until the body has drawn, into its request record
// (launcher/app/tab_requests.h), which the central panel carries out after
// the body returns.
#pragma once

#include <cstddef>
#include <vector>

#include "launcher/app/app.h"
#include "launcher/servers/server_filter.h"
#include "launcher/servers/server_list.h"
#include "launcher/app/tab_requests.h"

namespace tovrik::launcher::ui {

// Servers tab: the toolbar row (chips, search, Refresh).
void draw_server_filter_bar(LauncherApp& app, const ServerFilterCounts& counts);
// Servers tab: the direct-connect box, inside its card; `width` is the width
// that was available before the card.
void draw_direct_connect(LauncherApp& app, float width);
// Servers tab: the table (`table_width` wide) and the join panel
// (`panel_width` wide), both `height` high. The table's rows are the
// entries of `server_list` that `visible_servers` names; `selected` is the
// selected entry of the list, or null when nothing is visible.
void draw_servers_tab(LauncherApp& app, float table_width, float panel_width, float height,
                      const ServerEntry* selected, ServersTabRequests& requests);
// Servers tab: the join panel for the selected entry (null: none).
void draw_join_panel(LauncherApp& app, float width, float height, const ServerEntry* selected,
                     ServersTabRequests& requests);

// Friends tab, inside a vertical scroll area.
void draw_friends_tab(LauncherApp& app, FriendsTabRequests& requests);
// Profile tab, inside a card.
void draw_profile_tab(LauncherApp& app);
// Characters tab: two equal columns, each `column_width` wide, `gap` apart.
void draw_characters_tab(LauncherApp& app, float column_width, float gap, CharactersTabRequests& requests);
// Host tab: the left and right columns, `height` high; `running` is the
// hosted server's state polled this frame.
void draw_host_tab(LauncherApp& app, float left_width, float right_width, float height, bool running);
// Settings tab, inside a vertical scroll area.
void draw_settings_tab(LauncherApp& app, SettingsTabRequests& requests);

}  // namespace tovrik::launcher::ui
