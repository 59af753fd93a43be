// Host tab: the server settings form with Start/Stop and "Write server.toml"
// on the left, the hosted server's console on the right.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "launcher/app/host_server_actions.h"
#include "launcher/host/hosted_server.h"
#include "launcher/model/field_bounds.h"
#include "launcher/model/host_config.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

constexpr float kTitleSize = 15.5f;
constexpr float kLogTextSize = 11.5f;
constexpr float kCardMargin = 14;
constexpr float kColumnGap = 10;
constexpr float kButtonHeight = 32;
constexpr float kConsoleMargin = 10;
constexpr char kLogPlaceholder[] =
    "Server output will stream here once started. Commands: status, players, say <msg>, reload, kick <id>, stop.";

constexpr float kGridCellPadding = 4;  // each side: 8 between rows
// Must match the number of form_row calls in draw_host_form_grid less one: 14 rows there, 13
// counted here. A row added without raising it leaves the scroll area too short for its content.
constexpr int kSingleLineRows = 13;    // every row but the description
constexpr char kUnopenedNote[] = "The saved password could not be opened: type it again, or clear it.";
constexpr float kNoteSize = 11.5f;

// Two text lines plus the frame padding above and below. The field and form_grid_height both use
// it, so the two cannot drift apart.
float description_height() {
  return ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
}

// The line under the password field while the saved password cannot be opened.
float unopened_note_height() { return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y; }

// The grid's height, known before it is drawn, so its scroll area is as
// high as its content (within its limit) from the first frame on.
float form_grid_height(bool unopened_password) {
  const float row_padding = 2 * kGridCellPadding;
  // With a frame height of 24 the single-line rows take 13 * (24 + 8) = 416, before the
  // description row and the optional note are added.
  return kSingleLineRows * (ImGui::GetFrameHeight() + row_padding) + description_height() + row_padding +
         (unopened_password ? unopened_note_height() : 0);
}

// The key doubles as the field's name for draw_text_field. Path-like or list fields pass a larger
// byte limit than the default.
void text_field(const char* key, std::string& value, const char* hint = "",
                std::size_t max_bytes = kMaxShortFieldBytes) {
  draw_text_field(key, hint, value, kTextFieldWidth, 0, max_bytes);
}

// One row of the grid: the label, then whatever `widget` draws.
template <class Widget>
void form_row(const char* label, Widget&& widget) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  // Lowers the bare label to the text line of the framed widget in the next column; without it the
  // label would sit higher.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
  widget();
}

// Draws the password field with its Hide/Show button and, while the saved password is unopened, a
// second line with a note and a Clear button. Either typing or Clear ends that state through
// forget_unopened_password.
void draw_host_password_row(LauncherApp& app) {
  HostServerConfig& config = app.model.profile.host_config;
  HostView& view = app.host_view;
  const ImGuiInputTextFlags flags = view.show_host_password ? 0 : ImGuiInputTextFlags_Password;
  ImGui::PushID("host_password");
  // Typing a password (even one erased again) is the host's answer to a
  // saved password that could not be opened.
  if (draw_text_field("Password (opt)", "", config.password, 185, flags)) forget_unopened_password(config);
  ImGui::PopID();
  ImGui::SameLine();
  if (draw_small_button(view.show_host_password ? "Hide" : "Show")) view.show_host_password = !view.show_host_password;
  // Asked after the field is drawn, so typing in this frame has already been taken into account.
  // The grid's height was worked out earlier in the frame and follows on the next one.
  if (!host_password_unopened(config)) return;
  // Each next() is given the height of the item that follows it, so the small note text and the
  // taller button are centred on one line.
  CentredRow row(ImGui::GetFrameHeight());
  row.next(line_height(kNoteSize));
  draw_label(kUnopenedNote, kNoteSize, palette::WARNING);
  record_widget(kUnopenedNote);
  row.next(ImGui::GetFrameHeight());
  if (draw_small_button("Clear##host_password")) forget_unopened_password(config);
  row.end();
}

void draw_host_form_grid(LauncherApp& app) {
  HostServerConfig& config = app.model.profile.host_config;
  // Pushed before BeginTable and popped after the if, so the style stack stays balanced even when
  // BeginTable returns false. EndTable, by contrast, may only be called when it returned true.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, kGridCellPadding));  // 12 between columns
  if (ImGui::BeginTable("host_form_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    form_row("Server Name", [&] { text_field("Server Name", config.name); });
    form_row("Description", [&] {
      const ImVec2 size(kTextFieldWidth, description_height());
      input_text_bounded("##host_description", nullptr, config.description, kMaxNoteFieldBytes, 0, &size);
      outline_item_state();
      record_widget("Description");
    });
    form_row("Tags", [&] { text_field("Tags", config.tags, "freeroam, economy, lua"); });
    form_row("Max Players", [&] {
      // SliderInt works on an int while the config field is narrower, so a local copy is edited
      // and written back only on change. AlwaysClamp also holds typed values to 2..64, so the cast
      // cannot lose anything.
      int players = config.max_players;
      ImGui::SetNextItemWidth(kTextFieldWidth);
      push_control_fills();
      if (ImGui::SliderInt("##host_max_players", &players, 2, 64, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        config.max_players = static_cast<std::uint16_t>(players);
      }
      pop_control_fills();
      outline_item_state();
      record_widget("Max Players");
    });
    form_row("UDP Bind Addr", [&] { text_field("UDP Bind Addr", config.bind_addr); });
    form_row("Public Addr (opt)",
             [&] { text_field("Public Addr (opt)", config.public_addr, "Auto-detect via relay if blank"); });
    form_row("Password (opt)", [&] { draw_host_password_row(app); });
    form_row("Master List", [&] { draw_checkbox("Register on Public Master Relays", config.register_master_list); });
    form_row("Friendly Fire", [&] { draw_checkbox("Enable PvP (Friendly Fire)", config.friendly_fire); });
    form_row("Fair Play", [&] { draw_checkbox("Disable God Mode (Fair Play)", config.fair_play_no_godmode); });
    form_row("Admins (opt)",
             [&] {
               // The admin list can hold many entries, so it takes the path limit instead of the
               // short field limit.
               text_field("Admins (opt)", config.admins, "Comma-separated player UIDs or names", kMaxPathFieldBytes);
             });
    form_row("SQLite DB Path", [&] { text_field("SQLite DB Path", config.db_path, "", kMaxPathFieldBytes); });
    form_row("Lua Resources Dir",
             [&] { text_field("Lua Resources Dir", config.resources_dir, "", kMaxPathFieldBytes); });
    form_row("Server Binary",
             [&] { text_field("Server Binary", config.server_exe_path, "", kMaxPathFieldBytes); });
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Start and Stop share one place and one size, 130 wide, so the row does not shift when the state
// changes. "Write server.toml" is offered in both states.
void draw_host_buttons(LauncherApp& app, bool running) {
  if (!running) {
    if (draw_primary_button("Start Server", 130, kButtonHeight)) host_start_server(app);
  } else {
    ButtonLook danger;
    danger.font_size = 13.0f;
    danger.text = palette::TEXT_BRIGHT;
    danger.fill = palette::DANGER;
    danger.rounding = 6;
    if (draw_framed_button("Stop Server", ImVec2(130, kButtonHeight), danger)) host_stop_server(app);
  }
  ImGui::SameLine();
  if (draw_secondary_button("Write server.toml", 136, kButtonHeight)) host_write_server_toml(app);
}

void draw_host_form(LauncherApp& app, bool running, float width, float height) {
  // The cursor stands at the card's content, kCardMargin below its top edge. With the cursor at y
  // 114 and a height of 500, the top is 100 and the bottom 600.
  const float card_bottom = ImGui::GetCursorScreenPos().y - kCardMargin + height;
  draw_label("Dedicated Server Configuration (server.toml)", kTitleSize, palette::TEXT_BRIGHT);
  add_space(6);
  // At most C - 100 high, and never so high that the buttons below would
  // leave the card (at the window's smallest height C - 100 is too much).
  const float below = ImGui::GetStyle().ItemSpacing.y + 10 + kButtonHeight + kCardMargin;
  const float room = card_bottom - ImGui::GetCursorScreenPos().y - below;
  // The smallest of three heights wins: the grid's own, height - 100, and the room above the
  // buttons. The two limits are held at zero or more, because BeginChild reads a negative size as
  // a distance from the far edge.
  const float scroll_height = std::min({form_grid_height(host_password_unopened(app.model.profile.host_config)),
                                        std::max(0.0f, height - 100), std::max(0.0f, room)});
  ImGui::BeginChild("host_form_scroll", ImVec2(width, scroll_height), false);
  draw_host_form_grid(app);
  // Dear ImGui wants EndChild after every BeginChild, whatever BeginChild returned.
  ImGui::EndChild();
  add_space(10);
  draw_host_buttons(app, running);
}

void draw_console_header(LauncherApp& app, bool running, float width) {
  // Kept before the title moves the cursor; the buttons below are placed from this edge.
  const float left = ImGui::GetCursorScreenPos().x;
  draw_label("Server Console", kTitleSize, palette::TEXT_BRIGHT);
  ImGui::SameLine();
  if (running) {
    // Stays 0 when no start time is set. The steady clock is not moved by changes to the system
    // time, and the cast drops fractions, so 59.9 seconds shows as 59.
    long long seconds = 0;
    if (const auto& started_at = app.workers.hosted_server.started_at) {
      seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *started_at).count();
    }
    draw_badge("RUNNING  " + std::to_string(seconds) + "s", palette::SUCCESS, palette::SUCCESS_FILL,
               palette::SUCCESS);
  } else {
    draw_badge("STOPPED", palette::TEXT_DIM, palette::BUTTON_FILL, palette::BUTTON_STROKE);
  }

  // Right to left from the card's edge: Clear, then the quick commands.
  std::vector<const char*> buttons;
  if (running) buttons = {"status", "players", "reload"};
  // Last in the list means furthest right, so Clear keeps its place whether or not the quick
  // commands are there.
  buttons.push_back("Clear");
  const ImGuiStyle& style = ImGui::GetStyle();
  float x = left + width;
  std::vector<float> at(buttons.size());
  // First pass, positions only. With left 0, width 400, spacing 8 and a Clear button 40 wide,
  // Clear starts at 360 and the button before it ends at 352. The test lowers i before the body
  // runs, so the unsigned index never goes below zero inside it.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    x -= ImGui::CalcTextSize(buttons[i]).x + 2 * style.FramePadding.x;
    at[i] = x;
    x -= style.ItemSpacing.x;
  }
  // Second pass, drawing from left to right at the stored positions. SameLine comes first because
  // it sets the cursor; only x is then replaced.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(at[i], ImGui::GetCursorScreenPos().y));
    if (!draw_small_button(buttons[i])) continue;
    // Compared as text, since == on two char pointers would compare addresses. Every other label
    // is itself the command that is sent, so changing a label changes the command.
    if (std::string_view(buttons[i]) == "Clear") {
      clear_host_console(app);
    } else {
      host_quick_command(app, buttons[i]);
    }
  }
}

// The first match decides: a line starting with '>' keeps the accent colour even when it also
// contains "[stderr]". That marker counts anywhere in the line.
ImU32 log_line_colour(const std::string& line) {
  // Must come first, as front() on an empty string is undefined.
  if (line.empty()) return palette::TEXT_MUTED;
  if (line.front() == '>') return palette::ACCENT;
  if (line.find("[stderr]") != std::string::npos) return palette::DANGER;
  return palette::TEXT_MUTED;
}

void draw_console_log(LauncherApp& app, float width, float height) {
  // The frame's own list of lines: the measuring loop and the drawing loop below see the same text
  // even if output arrives in between.
  const std::vector<std::string> lines = app.workers.hosted_server.console->copy_lines();
  ImFont* mono = theme_font(FontFace::Mono, kLogTextSize);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // The scroll bar's width is taken off even when no bar is shown, so the wrapping does not depend
  // on it. At least 1, because a wrap width of 0 would turn wrapping off in CalcTextSizeA.
  const float text_width = std::max(1.0f, width - 2 * kConsoleMargin - ImGui::GetStyle().ScrollbarSize);

  // As high as the lines (wrapped to the frame), at most the area's limit.
  const float limit = std::max(height - 140, 200.0f);
  float content = 0;
  // Measures with the mono font directly, since that font is pushed only later. Inside this
  // function the name hides the line_height function used for the password note.
  auto line_height = [&](const std::string& text) {
    return mono->CalcTextSizeA(mono->FontSize, FLT_MAX, text_width, text.data(), text.data() + text.size()).y;
  };
  if (lines.empty()) {
    content = line_height(kLogPlaceholder);
  } else {
    for (const auto& line : lines) {
      content += line_height(line) + spacing;
      // Past the limit the exact height no longer matters, so a long log is not measured to its
      // end on every frame.
      if (content > limit) break;
    }
    // Spacing belongs between lines only: three lines of 14 with spacing 4 give 3 * 18 - 4 = 50.
    content -= spacing;
  }
  const float inner = std::min(content, limit);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::CONSOLE_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::BORDER);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kConsoleMargin, kConsoleMargin));
  // The child's size includes its padding, so both margins are added to the text height. The
  // border flag matters too: Dear ImGui gives a child without a border no window padding by
  // default.
  ImGui::BeginChild("host_console_scroll", ImVec2(width, inner + 2 * kConsoleMargin), true);
  // Follow new lines while the view is at the end; stay put once scrolled up.
  const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  ImGui::PushFont(mono);
  ImGui::PushTextWrapPos(0);
  if (lines.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_DIM);
    ImGui::TextUnformatted(kLogPlaceholder);
    ImGui::PopStyleColor();
  } else {
    // Every line is drawn, including those scrolled out of view, so each one gets its glyphs noted
    // and its widget recorded.
    for (const auto& line : lines) {
      ImGui::PushStyleColor(ImGuiCol_Text, log_line_colour(line));
      note_glyphs(line);
      // Takes the text as it is, so a '%' in server output is not read as a format.
      ImGui::TextUnformatted(line.data(), line.data() + line.size());
      ImGui::PopStyleColor();
      record_widget("host_console_line " + line);
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  // Must stay after the last line, as it scrolls to the cursor's place, here aligned to the bottom
  // of the view. at_end was read before the lines were drawn, so new ones do not count as having
  // scrolled up.
  if (at_end) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  record_widget("host_console_scroll");
  // Undoes the three style variables and two colours pushed before the child; the counts must
  // change with the pushes.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// right_width is the whole card's width, not the inner one. A 500 wide card gives a 380 wide
// field, and the field never gets narrower than 180.
void draw_console_input(LauncherApp& app, float right_width) {
  const bool entered =
      draw_text_field("host_console_input", "Enter console command (e.g. say Welcome!, status, reload)",
                      app.host_view.console_input, std::max(right_width - 120, 180.0f),
                      ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter ends the field's editing; it takes the focus back at once, so the
  // next command can be typed straight away.
  if (entered) ImGui::SetKeyboardFocusHere(-1);
  // The focus call above counts back from the last item drawn, so Send has to come after it.
  ImGui::SameLine();
  // Stored first rather than tested inside the condition, where a pressed Enter would skip the
  // call and leave the button undrawn for that frame.
  const bool clicked = draw_primary_button("Send", 72, 26).clicked;
  if (entered || clicked) host_submit_command(app);
}

void draw_host_console(LauncherApp& app, bool running, float right_width, float width, float height) {
  draw_console_header(app, running, width);
  add_space(6);
  draw_console_log(app, width, height);
  add_space(8);
  draw_console_input(app, right_width);
}

}  // namespace

// Each card sits in a group, which the layout treats as one item, so SameLine puts the console
// beside the whole form. Both cards use the caller's running value; a click on Start or Stop in
// the form does not change the console header within the same call.
void draw_host_tab(LauncherApp& app, float left_width, float right_width, float height, bool running) {
  const float inner = 2 * kCardMargin;
  ImGui::BeginGroup();
  begin_card(CardLook{}, left_width);
  draw_host_form(app, running, left_width - inner, height);
  end_card();
  ImGui::EndGroup();
  ImGui::SameLine(0, kColumnGap);
  ImGui::BeginGroup();
  begin_card(CardLook{}, right_width);
  draw_host_console(app, running, right_width, right_width - inner, height);
  end_card();
  ImGui::EndGroup();
}

}  // namespace tovrik::launcher::ui
