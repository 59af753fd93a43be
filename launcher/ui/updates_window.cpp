#include "launcher/ui/updates_window.h"

#include <imgui.h>

#include <optional>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/updates/release_check.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"
#include "proto/error.h"
#include "proto/version.h"

namespace tovrik::launcher::ui {

namespace {

using Kind = UpdateCheckState::Kind;

// A state line: its text around the release tag (when it names one).
struct StateLine {
  std::string before;
  std::optional<std::string> tag;
  std::string after;
  float size;
  ImU32 colour;
};

StateLine window_line(const UpdateCheckState& state) {
  switch (state.kind) {
    case Kind::NotChecked:
      return {"Click Check Again to fetch the latest GitHub release.", {}, {}, 12.5f, palette::TEXT_MUTED};
    case Kind::Checking:
      return {"Checking GitHub for the latest release...", {}, {}, 12.5f, palette::ACCENT};
    case Kind::UpToDate:
      return {"You are already on the latest release (", state.text, ").", 12.5f, palette::SUCCESS};
    case Kind::Available:
      return {"Update available: ", state.text, cat(" (current: v", kVersion, ")"), 13.0f, palette::WARNING};
    case Kind::Failed:
      return {"Could not check GitHub: " + state.text, {}, {}, 12.0f, palette::DANGER};
  }
  return {};
}

StateLine section_line(const UpdateCheckState& state) {
  switch (state.kind) {
    case Kind::NotChecked:
      return {"Status: Not checked yet.", {}, {}, 12.5f, palette::TEXT_DIM};
    case Kind::Checking:
      return {"Status: Checking latest GitHub release...", {}, {}, 12.5f, palette::ACCENT};
    case Kind::UpToDate:
      return {"Status: Up to date (latest ", state.text, ").", 12.5f, palette::SUCCESS};
    case Kind::Available:
      return {"Status: New release available \u2014 ", state.text, "!", 12.5f, palette::WARNING};
    case Kind::Failed:
      return {"Status: " + state.text, {}, {}, 12.0f, palette::DANGER};
  }
  return {};
}

// The start-up check, shared by both views: a change is saved at once,
// quietly (only a failure shows a message). `id` keeps the two apart.
void draw_auto_check_box(LauncherApp& app, const char* id) {
  ImGui::PushFont(theme_font(FontFace::Sans, kBodyTextSize));
  ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_BRIGHT);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::BUTTON_STROKE);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);  // the box shows on the card's fill
  const bool changed = draw_checkbox(id, app.model.profile.auto_check_updates);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  if (changed) save_profile(app, /*quiet=*/true);
}

// A state line. One that names a release tag stays on one line, the tag cut
// with an ellipsis to the width there is (a tag can be any length, and the
// buttons below must stay in the window); any other is wrapped to that
// width, since a failure's message can be longer than the window is wide.
void draw_state_line(const StateLine& line) {
  if (line.tag) {
    const std::string whole = line.before + *line.tag + line.after;
    const float room = width_left() - text_size(line.before + line.after, line.size).x;
    const FittedText tag = ellipsize(*line.tag, room, line.size);
    draw_label(line.before + tag.shown + line.after, line.size, line.colour);
    if (tag.cut && ImGui::IsItemHovered()) draw_tooltip(whole);
    record_widget(whole);
    return;
  }
  ImGui::PushTextWrapPos(0.0f);
  draw_label(line.before, line.size, line.colour);
  ImGui::PopTextWrapPos();
  record_widget(line.before);
}

// Both views lay their lines out with exactly the gaps given, no item
// spacing of their own in between.
void push_line_spacing() {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
}

}  // namespace

void draw_updates_window(LauncherApp& app, UpdatesWindowRequests& requests) {
  push_line_spacing();
  draw_label(cat("Installed Version: v", kVersion), 13.5f, palette::TEXT_BRIGHT, FontFace::Mono);
  add_space(6);
  draw_state_line(window_line(app.model.update_state));
  add_space(10);
  ImGui::PushFont(theme_font(FontFace::Sans, 11.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_DIM);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(
      "Running the updater launches Update-Tovrik-Online.sh to update the launcher, dedicated server, and "
      "Online DLL in place while keeping your profile, server.toml, database, and Lua resources.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  add_space(10);
  draw_auto_check_box(app, "Auto-Check on Startup##updates_window");
  add_space(12);
  draw_updates_window_buttons(requests, app.workers.update_in_flight);
  ImGui::PopStyleVar();
}

void draw_updates_window_buttons(UpdatesWindowRequests& requests, bool in_flight) {
  if (draw_primary_button("Update Now", 118, 30)) {
    requests.update_now = true;
    requests.close = true;
  }
  ImGui::SameLine();
  if (draw_secondary_button(in_flight ? "Checking...##check_again" : "Check Again##check_again", 104, 30)) {
    requests.check_again = true;
  }
  ImGui::SameLine();
  if (draw_secondary_button("Cancel##updates_window", 82, 30)) requests.close = true;
}

void draw_updates_section(LauncherApp& app) {
  push_line_spacing();
  draw_label("Launcher Updates", 16.0f, palette::TEXT_BRIGHT, FontFace::Bold);
  add_space(6);
  draw_label(cat("Current version: v", kVersion), 12.5f, palette::TEXT_MUTED, FontFace::Mono);
  add_space(4);
  draw_state_line(section_line(app.model.update_state));
  add_space(8);
  draw_auto_check_box(app, "Auto-Check on Startup##updates_section");
  add_space(8);
  draw_updates_section_buttons(app);
  ImGui::PopStyleVar();
}

void draw_updates_section_buttons(LauncherApp& app) {
  const char* check = app.workers.update_in_flight ? "Checking...##check_updates" : "Check for Updates##check_updates";
  if (draw_secondary_button(check, 140, 28)) {
    restart_update_check(app);
  }
  ImGui::SameLine();
  if (draw_primary_button("Update Now...", 124, 28)) request_update_check(app);
}

}  // namespace tovrik::launcher::ui
