// Servers tab: the join panel, the right-hand column that shows the selected
// server in detail and asks for a join. Joins are only requested here (the
// central panel carries them out after the frame); the favourite toggle and
// Copy call their actions at once.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/lists/favorite_toggle.h"
#include "launcher/ui/clipboard.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"
#include "proto/error.h"
#include "proto/text.h"

namespace tovrik::launcher::ui {

namespace {

// Gives "freeroam, lua" for two tags, and the caller's fallback text when there are none.
std::string joined_tags(const ServerEntry& entry, const char* none) {
  if (entry.tags.empty()) return none;
  std::string out;
  for (const auto& tag : entry.tags) {
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

// One row of badges that wraps onto a new line where the next one would not
// fit; a badge wider than the whole row is cut.
struct BadgeFlow {
  // These defaults read the cursor and the free width at the moment the object is made, so create
  // it where the row starts. left must stay declared before right, which is computed from it.
  float left = ImGui::GetCursorScreenPos().x;
  float right = left + ImGui::GetContentRegionAvail().x;
  bool first = true;
  void add(const std::string& text, ImU32 colour, ImU32 fill, ImU32 stroke) {
    // The same limit is handed to draw_badge below, so the width tested for wrapping agrees with
    // the cut badge.
    const float width = std::min(badge_width(text), right - left);
    if (!first) {
      // Moves to the place after the last badge first, then tests it: with right at 200 and the
      // cursor at 150, a 60 wide badge would end at 210 and goes to a new line. The first badge
      // skips this, so it does not join whatever was drawn before the row.
      ImGui::SameLine(0, 4);
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    draw_badge(text, colour, fill, stroke, right - left);
  }
};

constexpr float kToggleWidth = 66;

// Draws the server's name on the left and the save button against the right edge. With an inner
// width of 300 the button starts at 234 and the name is cut at 226, leaving a gap of 8.
void draw_favorite_toggle(LauncherApp& app, const ServerEntry& entry, float inner_width) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float button_x = row.x + inner_width - kToggleWidth;
  draw_cut_label(entry.name, button_x - 8 - row.x, 18.0f, palette::TEXT_BRIGHT);
  // Read before the button is drawn, because GetItemRectMax then answers for the button instead.
  const float row_bottom = ImGui::GetItemRectMax().y;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(button_x, row.y));
  // Looked up in the profile on every frame rather than remembered, so the label follows any
  // change to the favourites. A click here shows in the label on the next frame.
  const bool saved = find_matching_favorite(app.model.profile.favorite_servers, entry).has_value();
  if (draw_secondary_button(saved ? "Saved" : "+ Save", kToggleWidth, 24)) toggle_favorite(app, entry);
  // The cursor was moved by hand, so the next line is placed by hand as well, below whichever of
  // the name and the button reaches lower.
  const float after = std::max(row_bottom, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(row.x, after + ImGui::GetStyle().ItemSpacing.y));
}

// Draws a two-column list whose value column starts 12 after the widest label. The first row shows
// the address, or the room code when there is no address, and it is the text that Copy passes on.
void draw_server_details(LauncherApp& app, const ServerEntry& entry, float inner_width) {
  const bool has_address = !entry.address.empty();
  const std::string ping = entry.ping_ms ? cat(*entry.ping_ms, " ms") : std::string("n/a");
  // "Room Code" is measured even for servers where that row is not drawn. The first entry is also
  // the label of the first row.
  const char* labels[] = {has_address ? "Address" : "Room Code", "Room Code", "Region", "Password", "Runtime"};
  float label_width = 0;
  for (const char* l : labels) label_width = std::max(label_width, text_size(l, 12.5f).x);
  // Values end at the card's inner edge; the first one leaves room for Copy.
  const float value_width = inner_width - label_width - 12;
  // Leaves 8 for the gap and the width of the Copy button, so a long address is cut before it
  // pushes the button out of the card.
  const float first_width = value_width - 8 - small_button_width("Copy");

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  const float left = ImGui::GetCursorScreenPos().x;
  // Puts the label at the left edge, then moves the cursor to the value column at the label's own
  // top. The value must be drawn straight after the call.
  auto label = [&](const char* text) {
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    draw_label(text, 12.5f, palette::TEXT_DIM);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(left + label_width + 12, ImGui::GetItemRectMin().y));
  };

  const std::string& first = has_address ? entry.address : entry.room_code;
  label(labels[0]);
  draw_cut_label(first, first_width, 12.5f, palette::TEXT_BRIGHT, FontFace::Mono);
  ImGui::SameLine(0, 8);
  if (draw_small_button("Copy")) copy_server_address(app, first, copy_to_clipboard);
  // Without an address the room code already stands in the first row, so it is not repeated here.
  if (has_address && !entry.room_code.empty()) {
    label("Room Code");
    draw_cut_label(entry.room_code, value_width, 12.5f, palette::TEXT_BRIGHT, FontFace::Mono);
  }
  label("Region");
  draw_cut_label(cat(entry.region, "  \u00b7  ", ping), value_width, 12.5f, palette::TEXT_BRIGHT);
  label("Password");
  if (entry.password_required) {
    draw_label("Required", 12.5f, palette::WARNING);
  } else {
    draw_label("None", 12.5f, palette::SUCCESS);
  }
  label("Runtime");
  if (entry.dedicated) {
    draw_badge("Dedicated", palette::ACCENT, palette::DEDICATED_FILL, palette::ACCENT_STROKE);
  } else {
    draw_badge("Peer Hosted", palette::TEXT_MUTED, palette::BUTTON_FILL, palette::BUTTON_STROKE);
  }
  if (entry.lua_runtime) {
    ImGui::SameLine(0, 4);
    draw_badge("Lua 5.4", palette::SCRIPT, palette::SCRIPT_FILL, palette::SCRIPT);
  }
  ImGui::PopStyleVar();
  // The next block starts again at the left edge, whatever the last row left behind.
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
}

// Enter in the field joins, as the Join button does.
void draw_join_password_row(ServersView& view, float panel_width, const ServerEntry& entry,
                            ServersTabRequests& requests) {
  // With EnterReturnsTrue the field reports true on Enter only, not on each edit, so typing alone
  // never asks for a join.
  const ImGuiInputTextFlags flags =
      (view.show_join_password ? 0 : ImGuiInputTextFlags_Password) | ImGuiInputTextFlags_EnterReturnsTrue;
  // The field is the selected server's own: the toolkit keeps the text of
  // the field being edited, and a field shared by every server would write
  // the last server's password back with the next keystroke once a refresh
  // moved the selection while it had the focus.
  ImGui::PushID(entry.id.data(), entry.id.data() + entry.id.size());
  const bool entered = draw_text_field("join_password", "Enter server password...", view.join_password,
                                       std::max(panel_width - 110, 160.0f), flags);
  ImGui::PopID();
  // The request takes its own clone of the entry, because it is carried out after the frame, when
  // the list behind the reference may have changed.
  if (entered) requests.join = JoinRequest{clone_server_entry(entry), view.join_password};
  ImGui::SameLine();
  if (draw_small_button(view.show_join_password ? "Hide" : "Show")) {
    view.show_join_password = !view.show_join_password;
  }
}

// An invisible button takes the clicks and the link text is painted over it, so the text can look
// like a link and not like a button.
void draw_runner_warning(LauncherApp& app) {
  draw_label("Runner .exe not set yet.", 11.5f, palette::TEXT_DIM);
  ImGui::SameLine();
  const char* link = "Configure in Settings ->";
  // Saved before the button moves the cursor; the text and the underline are both placed from
  // here.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = text_size(link, 11.5f);
  if (ImGui::InvisibleButton("##runner_settings_link", size)) app.window.current_tab = LauncherTab::Settings;
  // Asks about the last item, so it has to come directly after the button.
  const bool hovered = ImGui::IsItemHovered();
  record_widget(link);
  paint_text(at, link, 11.5f, palette::HYPERLINK);
  if (hovered) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y),
                                        palette::HYPERLINK);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
}

}  // namespace

void draw_join_panel(LauncherApp& app, float width, float height, const ServerEntry* selected,
                     ServersTabRequests& requests) {
  // When the panel is taller than its column, the column's scroll bar takes
  // its width from the card, which stays clear of it.
  const float inner_width = std::min(width, ImGui::GetContentRegionAvail().x) - 30;
  const float inner_height = height - 30;
  CardLook look;
  look.rounding = 8;
  look.margin = ImVec4(14, 14, 14, 14);
  // The card's width is the inner width plus both side margins, 14 + 14 = 28.
  begin_card(look, inner_width + look.margin.x + look.margin.z);
  const float top = ImGui::GetCursorScreenPos().y;

  // No selection is a normal state: the card is still drawn, and the filler at the end gives it
  // the same height.
  if (selected == nullptr) {
    draw_empty_state("Select a server", "Pick any server from the list to inspect details and join.");
  } else {
    const ServerEntry& entry = *selected;
    ImGui::PushItemWidth(inner_width);
    draw_favorite_toggle(app, entry, inner_width);

    // Reads like "3 of 32 playing", then the version and the tags, or "community" for a server
    // without tags. It is one label, so a long tag list is cut at the inner width.
    draw_cut_label(cat(entry.players, " of ", entry.max_players, " playing  \u00b7  ", entry.version,
                       "  \u00b7  ", joined_tags(entry, "community")),
                   inner_width, 12.0f, palette::ACCENT);
    add_space(8);
    ImGui::PushFont(theme_font(FontFace::Sans, 13.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_MUTED);
    // The wrap position is relative to the window, hence GetCursorPos and not the screen position
    // used elsewhere in this panel.
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + inner_width);
    note_glyphs(entry.description);
    // Unformatted, since the description is the server's own text and a '%' in it must not be read
    // as a format.
    ImGui::TextUnformatted(entry.description.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();

    add_space(10);
    // The separator spans the card's inner width, not the whole column.
    add_space(6 - ImGui::GetStyle().ItemSpacing.y);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    // Reserves the line's place in the layout, as the draw list call below takes no space itself.
    ImGui::Dummy(ImVec2(inner_width, 1));
    const ImVec2 line = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddLine(line, ImVec2(line.x + inner_width, line.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::PopStyleVar();
    add_space(8);

    draw_server_details(app, entry, inner_width);
    add_space(10);

    if (!entry.tags.empty()) {
      draw_label("Tags", 12.0f, palette::TEXT_DIM);
      add_space(4);
      BadgeFlow flow;
      // The default right edge is the free width of the column, which can go beyond the card's
      // inner edge.
      flow.right = flow.left + inner_width;
      for (std::size_t i = 0; i < entry.tags.size(); ++i) {
        // The index keeps two tags with the same text apart in the ID stack.
        ImGui::PushID(static_cast<int>(i));
        flow.add(entry.tags[i], palette::TEXT_MUTED, palette::BUTTON_FILL, palette::BUTTON_STROKE);
        ImGui::PopID();
      }
      add_space(10);
    }

    if (entry.password_required) {
      draw_label("Server Password", 12.0f, palette::WARNING);
      draw_join_password_row(app.servers_view, width, entry, requests);
      add_space(10);
    }

    add_space(6);
    // The id is given apart from the visible text, which changes with the selected server's name.
    if (draw_primary_button_text("Join " + entry.name, "##join-selected-server", inner_width, 40)) {
      requests.join = JoinRequest{clone_server_entry(entry), app.servers_view.join_password};
    }
    add_space(6);
    // The whole response is kept because both parts are used: hovering shows the tooltip, and the
    // click makes a send_to_game request instead of a join.
    const Response running = draw_secondary_button("Join Running Game (No New Window)", inner_width, 32);
    if (running.hovered) {
      draw_tooltip("Writes auto_join.json so your already-running game connects within ~1 second.");
    }
    if (running) requests.send_to_game = JoinRequest{clone_server_entry(entry), app.servers_view.join_password};

    // Trimmed first, so a path made only of spaces counts as not set.
    if (text::trim(app.model.profile.runner_exe_path).empty()) {
      add_space(8);
      draw_runner_warning(app);
    }
    ImGui::PopItemWidth();
  }

  const float used = ImGui::GetCursorScreenPos().y - top;
  // Fills a short panel up to its height. With 400 wanted, 250 used and a spacing of 8, the filler
  // is 142 high and the spacing after it makes up the rest.
  if (used < inner_height) ImGui::Dummy(ImVec2(0, inner_height - used - ImGui::GetStyle().ItemSpacing.y));
  end_card();
}

}  // namespace tovrik::launcher::ui
