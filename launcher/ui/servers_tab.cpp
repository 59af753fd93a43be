// Servers tab: the toolbar (filter chips, search, Refresh) and the server
// table with one row per visible entry; the join panel sits beside it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

// Column widths and gaps of the table, in points.
constexpr float kCellGap = 10;
// The gap is added after each of the four fixed columns' neighbours, hence 4 * kCellGap in
// kFixedColumns: 96 + 104 + 58 + 68 + 40 = 366. A change to one width moves the server column,
// which gets the remainder.
constexpr float kPlayersWidth = 96;
constexpr float kRegionWidth = 104;
constexpr float kVersionWidth = 58;
constexpr float kJoinWidth = 68;
constexpr float kFixedColumns = kPlayersWidth + kRegionWidth + kVersionWidth + kJoinWidth + 4 * kCellGap;  // 366
constexpr float kRowMarginX = 10;
constexpr float kRowMarginY = 9;
constexpr float kCellHeight = 44;
// 44 + 2 * 9 = 62 points; with kRowGap the pitch is 67. The list clipper is given this pitch, so
// whatever draw_server_row submits must add up to the same height.
constexpr float kRowHeight = kCellHeight + 2 * kRowMarginY;
constexpr float kRowGap = 5;

struct TableColumns {
  // The width of the cells and gaps alone; the row's frame is 2 * kRowMarginX wider.
  float row_inner = 0;  // W1
  float server = 0;
  // Left edges of the five cells, from the row's inner left edge.
  std::array<float, 5> left{};
  std::array<float, 5> width{};
};

// The server column takes what the fixed columns leave of the row, so the
// row never runs under the scroll bar (at the window's smallest size that
// is less than the 180 points it would like); its texts are cut to it.
TableColumns table_columns(float table_inner) {
  TableColumns c;
  // Of the 28 points, 20 are the row's side margins and 8 the scroll bar's width set in
  // draw_server_table. A table_inner of 778 gives a row_inner of 750 and a server column of 750 -
  // 366 = 384.
  c.row_inner = std::max(table_inner - 28, 450.0f);
  c.server = c.row_inner - kFixedColumns;
  c.width = {c.server, kPlayersWidth, kRegionWidth, kVersionWidth, kJoinWidth};
  float x = 0;
  // Each cell starts one gap after the end of the one before. With a server column of 384 the left
  // edges are 0, 394, 500, 614 and 682, and the last cell ends at 682 + 68 = 750, exactly
  // row_inner.
  for (std::size_t i = 0; i < 5; ++i) {
    c.left[i] = x;
    x += c.width[i] + kCellGap;
  }
  return c;
}

// Both limits belong to the better colour: 60 is still SUCCESS, 61 to 120 is ACCENT, and 121 is
// the first WARNING.
ImU32 ping_colour(std::uint32_t ping) {
  if (ping <= 60) return palette::SUCCESS;
  if (ping <= 120) return palette::ACCENT;
  return palette::WARNING;
}

struct BadgeSpec {
  const char* text;
  ImU32 text_colour, fill, stroke;
};

// The row's badges in their order: dedicated, Lua, then password or public.
int row_badges(const ServerEntry& entry, std::array<BadgeSpec, 3>& out) {
  // Counts the filled entries of `out`; those past the returned count are left untouched and must
  // not be read. Password and public share one slot, with password winning if both are set, so
  // three entries are enough.
  int n = 0;
  if (entry.dedicated) out[n++] = {"dedicated", palette::ACCENT, palette::DEDICATED_FILL, palette::ACCENT_STROKE};
  if (entry.lua_runtime) out[n++] = {"Lua", palette::SCRIPT, palette::SCRIPT_FILL, palette::SCRIPT};
  if (entry.password_required)
    out[n++] = {"password", palette::WARNING, palette::WARNING_FILL, palette::WARNING};
  else if (entry.public_)
    out[n++] = {"public", palette::SUCCESS, palette::SUCCESS_FILL, palette::SUCCESS};
  return n;
}

// The badges on one line under the name: as many as fit the cell, the rest
// counted in a "+N" badge whose tooltip names them.
void draw_row_badges(const ServerEntry& entry, ImVec2 at, float width) {
  std::array<BadgeSpec, 3> badges;
  const int count = row_badges(entry, badges);
  std::array<float, 3> widths{};
  for (int i = 0; i < count; ++i) widths[i] = badge_width(badges[i].text);
  // The span ends at `count`, so the zero widths of unused slots are not measured as badges. The
  // gap of 4 must be the same one the drawing loop adds after each badge.
  const int shown = badges_that_fit(std::span<const float>(widths.data(), count), width, 4);
  float x = at.x;
  for (int i = 0; i < shown; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
    draw_badge(badges[i].text, badges[i].text_colour, badges[i].fill, badges[i].stroke);
    x += widths[i] + 4;
  }
  if (shown < count) {
    std::string left_out;
    // Picks up where the drawing loop stopped. With dedicated, Lua and password and room for one,
    // the tooltip text is "Lua, password" and the count is 2.
    for (int i = shown; i < count; ++i) left_out += (left_out.empty() ? "" : ", ") + std::string(badges[i].text);
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
    draw_more_badge(count - shown, left_out, palette::TEXT_MUTED, palette::BUTTON_FILL, palette::BUTTON_STROKE);
  }
}

void draw_server_cell(const ServerEntry& entry, ImVec2 at, float width) {
  const float name_size = 13.5f;
  draw_cut_text_at(at, width, entry.name, name_size, palette::TEXT_BRIGHT);
  draw_row_badges(entry, ImVec2(at.x, at.y + text_size("Ag", name_size).y + 4), width);
}

void draw_players_cell(const ServerEntry& entry, ImVec2 at) {
  // The height taken for the count and its bar, used only to centre them in the cell. It has to
  // follow the layout of draw_player_count_bar; floor keeps the offset a whole number.
  const float height = text_size("0", 12.0f).y + 3 + 5;
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::floor((kCellHeight - height) / 2)));
  draw_player_count_bar(entry.players, entry.max_players, 82);
}

void draw_region_cell(const ServerEntry& entry, ImVec2 at, float width) {
  const float top = at.y + 4;
  draw_cut_text_at(ImVec2(at.x, top), width, entry.region, 12.0f, palette::TEXT_MUTED);
  const float y = top + text_size("Ag", 12.0f).y + 2;
  // Tests whether there is a ping, not its value: a ping of 0 is shown as "0 ms", and "--" stands
  // only for no measurement.
  if (entry.ping_ms) {
    paint_text(ImVec2(at.x, y), std::to_string(*entry.ping_ms) + " ms", 11.5f, ping_colour(*entry.ping_ms));
  } else {
    paint_text(ImVec2(at.x, y), "--", 11.5f, palette::TEXT_DIM);
  }
}

void draw_version_cell(const ServerEntry& entry, ImVec2 at, float width) {
  const float height = text_size(entry.version, 11.5f).y;
  draw_cut_text_at(ImVec2(at.x, at.y + std::floor((kCellHeight - height) / 2)), width, entry.version, 11.5f,
                   palette::TEXT_DIM);
}

// One row: its frame, five cells, and the click areas (Join, then the rest).
// `index` is the row's place in the visible list (ids need not be unique
// after a merge).
void draw_server_row(int index, const ServerEntry& entry, bool selected, const TableColumns& columns,
                     const std::string& join_password, ServersTabRequests& requests) {
  // The labels "Join##join" and "##row" are the same in each row, so the pushed index is what
  // keeps their toolkit ids apart.
  ImGui::PushID(index);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size(columns.row_inner + 2 * kRowMarginX, kRowHeight);
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The frame is painted before the cells, since a draw list paints in the order of its calls and
  // a later fill would cover the texts.
  draw->AddRectFilled(origin, end, selected ? palette::ROW_SELECTED_FILL : palette::BUTTON_FILL, 7);
  draw->AddRect(origin, end, selected ? palette::ACCENT : palette::BORDER, 7, 0, 1.0f);

  const ImVec2 inner(origin.x + kRowMarginX, origin.y + kRowMarginY);
  auto cell = [&](std::size_t i) { return ImVec2(inner.x + columns.left[i], inner.y); };
  draw_server_cell(entry, cell(0), columns.width[0]);
  draw_players_cell(entry, cell(1));
  draw_region_cell(entry, cell(2), columns.width[2]);
  draw_version_cell(entry, cell(3), columns.width[3]);

  // The Join button first, so that it takes the click before the row does.
  const ImVec2 join_at = cell(4);
  // Right-aligned in its column and centred in height: 68 - 62 = 6 points in from the cell's left
  // edge and (44 - 28) / 2 = 8 down.
  ImGui::SetCursorScreenPos(ImVec2(join_at.x + kJoinWidth - 62, join_at.y + (kCellHeight - 28) / 2));
  if (draw_primary_button("Join##join", 62, 28)) {
    requests.clicked_row_id = entry.id;
    // The typed password belongs to the selected server, so it goes along only if this row was
    // already selected. Joining from another row sends an empty password instead of passing one
    // server's password to a different one.
    requests.join = JoinRequest{clone_server_entry(entry), selected ? join_password : std::string()};
  }

  // Back to the row's corner, because the cells moved the cursor. The button over the whole row
  // then also sets the layout height of 62, and the Dummy below adds the gap of 5.
  ImGui::SetCursorScreenPos(origin);
  if (ImGui::InvisibleButton("##row", size)) requests.clicked_row_id = entry.id;
  record_widget("row:" + entry.id);
  ImGui::Dummy(ImVec2(0, kRowGap));
  ImGui::PopID();
}

void draw_table_header(const TableColumns& columns) {
  static constexpr std::array<const char*, 5> kHeaders = {"SERVER", "PLAYERS", "REGION / PING", "VER", ""};
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float text_height = text_size("S", 11.0f).y;
  // Stops at 4 because the Join column has no heading. Adding kRowMarginX puts each heading over
  // its cells, which are inset by the same margin.
  for (std::size_t i = 0; i < 4; ++i) {
    paint_text(ImVec2(origin.x + kRowMarginX + columns.left[i], origin.y + std::floor((18 - text_height) / 2)),
               kHeaders[i], 11.0f, palette::TEXT_DIM);
  }
  ImGui::Dummy(ImVec2(columns.row_inner + kRowMarginX, 18));
}

struct EmptyListText {
  const char* title;
  const char* subtitle;
};

// What the empty table says: while a query runs, that it does; when the
// last query found no relay that answered, that (rather than blaming the
// filter); otherwise that nothing passes the filter.
EmptyListText empty_list_text(const LauncherApp& app) {
  // Checked first, because relay statuses and the list may still be those of an earlier query
  // while a new one runs.
  if (app.workers.master_query_in_flight) {
    return {"No servers match your filter", "Querying US-West, EU-Central & SA-East relays..."};
  }
  const std::vector<RelayStatus>& relays = app.model.relay_statuses;
  // False for an empty status list too, so the choice below then rests on the server list alone.
  // If that list has entries, the filter must be what hides them, whatever the relays did.
  const bool any_answered =
      std::any_of(relays.begin(), relays.end(), [](const RelayStatus& status) { return status.online; });
  if (app.model.server_list.empty() && !any_answered) {
    return {"No master relay answered", "Click Refresh to ask again, or add a relay in Settings."};
  }
  return {"No servers match your filter", "Click Refresh, adjust filters, or start your own server in the Host tab."};
}

void draw_server_table(LauncherApp& app, float table_width, float height, ServersTabRequests& requests) {
  const ServersView& view = app.servers_view;
  const std::vector<std::size_t>& visible = view.visible_servers.rows();
  // The 22 points are the padding of 10 and the border of 1 on both sides, added again for the
  // child's outer size. The lower bounds make the table at least 502 by 282, even in a smaller
  // column.
  const float inner_width = std::max(table_width - 22, 480.0f);
  const float inner_height = std::max(height - 22, 260.0f);
  const TableColumns columns = table_columns(inner_width);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::CARD_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::BORDER);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  // This outer child does not scroll; only the inner one with the rows does, so the header stays
  // in place above them.
  ImGui::BeginChild("server_table", ImVec2(inner_width + 22, inner_height + 22), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // The child has taken its padding, border and colours at BeginChild, so they are popped here to
  // keep them from what is drawn inside. The counts must match the three variables and two colours
  // pushed above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  draw_table_header(columns);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  ImGui::Separator();
  ImGui::PopStyleVar();

  if (visible.empty()) {
    const EmptyListText empty = empty_list_text(app);
    draw_empty_state(empty.title, empty.subtitle);
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    ImGui::BeginChild("server_table_scroll", ImVec2(0, 0), false);
    // Without this the toolkit would add its own spacing after each row and each gap, and the rows
    // would drift from the pitch given to the clipper.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Only the rows in view are drawn; every row is exactly one pitch high.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(visible.size()), kRowHeight + kRowGap);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // `visible` holds indexes into server_list, so it must have been built from the list as it
        // stands now. Clicks are only noted in `requests`, which leaves both vectors alone while
        // they are being walked.
        const ServerEntry& entry = app.model.server_list[visible[static_cast<std::size_t>(i)]];
        const bool selected = view.selected_server_id && *view.selected_server_id == entry.id;
        draw_server_row(i, entry, selected, columns, view.join_password, requests);
      }
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  record_widget("server_table");
}

struct ChipSpec {
  ServerFilter filter;
  const char* text;
  // A pointer to member: the chip names which count it shows, and the bar reads it from the counts
  // of the current frame with `counts.*chip.count`.
  std::size_t ServerFilterCounts::*count;
};
constexpr std::array<ChipSpec, 4> kChips = {{
    {ServerFilter::All, "All", &ServerFilterCounts::all},
    {ServerFilter::HasSpace, "Has space", &ServerFilterCounts::has_space},
    {ServerFilter::NoPassword, "No password", &ServerFilterCounts::no_password},
    {ServerFilter::Dedicated, "Dedicated", &ServerFilterCounts::dedicated},
}};

}  // namespace

void draw_server_filter_bar(LauncherApp& app, const ServerFilterCounts& counts) {
  ServersView& view = app.servers_view;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_height = 26;
  const ImVec2 row_origin = ImGui::GetCursorScreenPos();
  const float row_right = row_origin.x + ImGui::GetContentRegionAvail().x;
  // Items of different heights are placed by screen position, each centred on the same 26-point
  // row, instead of relying on the toolkit's line layout.
  auto centred = [&](float item_height) { return row_origin.y + std::floor((row_height - item_height) / 2); };
  float x = row_origin.x;

  const float chip_height = text_size("A", 12.0f).y + 2 * style.FramePadding.y;
  for (const ChipSpec& chip : kChips) {
    const std::string label = std::string(chip.text) + " (" + std::to_string(counts.*chip.count) + ")";
    ImGui::SetCursorScreenPos(ImVec2(x, centred(chip_height)));
    if (draw_filter_chip(label, view.server_filter == chip.filter)) view.server_filter = chip.filter;
    x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
  }
  x += 8;

  const float field_height = ImGui::GetFrameHeight();
  // Takes the room left before the Refresh button, within limits: with 500 points remaining the
  // field is 374 wide, with 600 it stops at 420.
  const float field_width = std::clamp(row_right - x - 126, 220.0f, 420.0f);
  ImGui::SetCursorScreenPos(ImVec2(x, centred(field_height)));
  draw_text_field("search", "Search servers and tags...", view.search_text, field_width);
  x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;

  // Tested after the field has been drawn, so Clear appears in the same frame as the first typed
  // character.
  if (!view.search_text.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x, centred(ImGui::GetTextLineHeight())));
    if (draw_small_button("Clear")) view.search_text.clear();
  }

  ImGui::SetCursorScreenPos(ImVec2(row_right - 92, centred(26)));
  // Only the label depends on a running query; a click calls refresh_server_list in either case.
  if (draw_secondary_button(app.workers.master_query_in_flight ? "Syncing..." : "Refresh", 92, 26)) {
    refresh_server_list(app);
  }

  // The items were placed freely, so one Dummy over the whole row tells the layout its real size
  // and the next item starts below it.
  ImGui::SetCursorScreenPos(row_origin);
  ImGui::Dummy(ImVec2(row_right - row_origin.x, row_height));
}

void draw_servers_tab(LauncherApp& app, float table_width, float panel_width, float height,
                      const ServerEntry* selected, ServersTabRequests& requests) {
  // Both columns report through the same `requests`, and `selected` stays as the caller passed it,
  // so a row clicked in this frame does not change what the join panel is given.
  ImGui::BeginChild("server_table_column", ImVec2(table_width, height), false, ImGuiWindowFlags_NoScrollbar);
  draw_server_table(app, table_width, height, requests);
  ImGui::EndChild();
  ImGui::SameLine(0, 10);
  ImGui::BeginChild("join_panel_column", ImVec2(panel_width, height), false);
  draw_join_panel(app, panel_width, height, selected, requests);
  ImGui::EndChild();
}

}  // namespace tovrik::launcher::ui
