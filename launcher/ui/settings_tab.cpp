// Settings tab: the runner and its launch arguments, the install mode, the
// custom master relays, the launcher-updates section and Save Settings.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/app/runner_browse.h"
#include "launcher/join/runner_checks.h"
#include "launcher/servers/custom_relays.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/updates_window.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

constexpr float kHeadingSize = 16.0f;

struct PillLook {
  const char* text;
  ImU32 colour;  // text and stroke
  ImU32 fill;
};

PillLook pill_look(RunnerPathStatus status) {
  // There is no default case, so compilers can warn when a status is added. Until it gets its own
  // case, such a status would fall through to the FOUND look below.
  switch (status) {
    case RunnerPathStatus::NotSet: return {"NOT SET", palette::WARNING, palette::WARNING_FILL};
    case RunnerPathStatus::Missing: return {"MISSING", palette::DANGER, palette::BUTTON_FILL};
    case RunnerPathStatus::ConsoleExecutable: return {"CONSOLE BIN", palette::WARNING, palette::WARNING_FILL};
    case RunnerPathStatus::Found: break;
  }
  return {"FOUND", palette::SUCCESS, palette::SUCCESS_FILL};
}

void draw_heading(const char* text) { draw_label(text, kHeadingSize, palette::TEXT_BRIGHT, FontFace::Bold); }

void draw_runner_path_row(LauncherApp& app, std::string& runner_exe_path) {
  // The group makes the row a single item, whose width draw_runner_setup_card reads right after
  // this call.
  ImGui::BeginGroup();
  const float row_height = ImGui::GetFrameHeight();
  CentredRow row(row_height);
  // Each item is announced with its own height just before it is drawn, so that CentredRow can
  // place it.
  row.next(row_height);
  draw_text_field("runner_exe_path", "Select your PC DirectX 12 runner or launcher .exe", runner_exe_path, 340, 0,
                  kMaxPathFieldBytes);
  row.next(row_height);
  if (ImGui::Button("Browse...")) browse_for_runner(app);
  record_widget("Browse...");
  // Worked out after the field and the Browse button, so the pill judges the path as just edited,
  // not as it was when the frame began.
  PillLook pill = pill_look(runner_path_status(runner_exe_path));
  row.next(text_size(pill.text, 11.0f).y + 5);
  draw_badge(pill.text, pill.colour, pill.fill, pill.colour);
  row.end();
  ImGui::EndGroup();
}

void draw_runner_setup_card(LauncherApp& app, std::string& runner_exe_path, std::string& runner_launch_args,
                            InstallMode& install_mode) {
  const float inner_width = ImGui::GetContentRegionAvail().x - 14;  // less the card's right margin
  draw_heading("Universal DirectX 12 Runner Setup");
  // The wrap position is an x within the window, not a width, so the cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width);
  draw_label("Clicking Join stages the pure Online-Only DLL (zero trainer cheats), writes "
             "tovrikStuff/auto_join.json, and starts your configured DirectX 12 runner.",
             12.5f, palette::TEXT_DIM);
  ImGui::PopTextWrapPos();
  add_space(10);

  // Column widths are set, not measured, so the grid is laid out in its first frame.
  float label_width = 0;
  // These must repeat the labels used in the rows below: a longer label missing here would not
  // widen its column.
  for (const char* label : {"Runner Executable (.exe)", "Launch Arguments (opt)", "Proxy DLL Install Mode"}) {
    label_width = std::max(label_width, text_size(label, kBodyTextSize).x);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 5));  // 14 x 10 between cells
  if (ImGui::BeginTable("settings_runner_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_width);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    // Fills the left cell and leaves the cursor in the right one. The caller starts the row with
    // TableNextRow first; an empty text leaves the left cell blank, as for the tip.
    auto label_cell = [](const char* text) {
      ImGui::TableNextColumn();
      if (*text) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text);
      }
      ImGui::TableNextColumn();
    };

    ImGui::TableNextRow();
    label_cell("Runner Executable (.exe)");
    draw_runner_path_row(app, runner_exe_path);
    // Has to follow the path row directly, since it reads the size of the last item. The tip below
    // is wrapped to this width, so it does not stretch past the row it explains.
    const float path_row_width = ImGui::GetItemRectSize().x;

    ImGui::TableNextRow();
    label_cell("");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + path_row_width);
    draw_label("Tip: pick your Windows PC DirectX 12 runner or GUI launcher .exe (not a console binary). "
               "You can also drop dxgi.dll + tovrikStuff into your runner's bin folder and join from "
               "F7 -> Online in-game.",
               11.5f, palette::TEXT_DIM);
    ImGui::PopTextWrapPos();

    ImGui::TableNextRow();
    label_cell("Launch Arguments (opt)");
    draw_text_field("runner_launch_args", "Optional command-line flags passed to the runner", runner_launch_args,
                    380, 0, kMaxPathFieldBytes);

    ImGui::TableNextRow();
    label_cell("Proxy DLL Install Mode");
    // Radio marks the size of the text beside them, not of a text field.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.x, 3));
    // Makes up for the smaller padding so the radio text stays level with its label. With a normal
    // padding of 6 the cursor moves down 3, and 3 more of padding puts the text 6 down, like the
    // label's.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + padding.y - 3);
    push_control_fills();
    // The button only reports a click; the mode is stored here. Because install_mode is the
    // profile's own field, the second button already sees a change made by the first.
    if (ImGui::RadioButton("dxgi.dll (Standard)", install_mode == InstallMode::DxgiDll)) {
      install_mode = InstallMode::DxgiDll;
    }
    record_widget("dxgi.dll (Standard)");
    ImGui::SameLine();
    if (ImGui::RadioButton("version.dll (Coexistence)", install_mode == InstallMode::VersionDll)) {
      install_mode = InstallMode::VersionDll;
    }
    record_widget("version.dll (Coexistence)");
    pop_control_fills();
    ImGui::PopStyleVar();
    ImGui::EndTable();
  }
  // Outside the if, because the cell padding was pushed whether or not the table was opened.
  ImGui::PopStyleVar();
}

void draw_add_relay_row(LauncherApp& app) {
  // At least the height of the 26-point button, so a small font does not make the row lower than
  // its tallest item.
  const float row_height = std::max(ImGui::GetFrameHeight(), 26.0f);
  CentredRow row(row_height);
  row.next(ImGui::GetFrameHeight());
  draw_text_field("new_relay_input", "Add custom relay (host:27019)", app.settings_view.new_relay_input, 260);
  row.next(26);
  if (draw_primary_button("Add Relay", 88, 26)) add_custom_relay(app);
  row.end();
}

void draw_relay_card(LauncherApp& app, SettingsTabRequests& requests) {
  draw_heading("Master Relay Endpoints");
  add_space(6);
  draw_label(builtin_relays_line(), 12.0f, palette::TEXT_MUTED, FontFace::Mono);
  add_space(8);
  draw_add_relay_row(app);
  add_space(6);
  const auto& relays = app.model.profile.custom_relays;
  for (std::size_t i = 0; i < relays.size(); ++i) {
    // Ids come from the position, so two relays with the same text still have separate Remove
    // buttons.
    ImGui::PushID(static_cast<int>(i));
    draw_label(relays[i], kBodyTextSize, palette::ACCENT, FontFace::Mono);
    record_widget("relay:" + std::to_string(i));
    ImGui::SameLine();
    // Only notes the index. Erasing here would shift the entries still to be drawn in this loop,
    // so the caller removes it, and must do so while the index still fits the list.
    if (draw_small_button("Remove##relay" + std::to_string(i))) requests.remove_relay = i;
    ImGui::PopID();
  }
}

}  // namespace

void draw_settings_tab(LauncherApp& app, SettingsTabRequests& requests) {
  // Measured once before the first card, so all three cards get the same width.
  const float width = ImGui::GetContentRegionAvail().x;
  begin_card(CardLook{}, width);
  LauncherProfile& profile = app.model.profile;
  // Passed by reference: the fields edit the profile in memory directly, before Save Settings is
  // clicked.
  draw_runner_setup_card(app, profile.runner_exe_path, profile.runner_launch_args, profile.install_mode);
  end_card();
  add_space(12);

  begin_card(CardLook{}, width);
  draw_relay_card(app, requests);
  end_card();
  add_space(12);

  begin_card(CardLook{}, width);
  draw_updates_section(app);
  end_card();
  add_space(12);

  // Drawn after the cards, so save_profile runs when this frame's edits to the runner fields are
  // already in the profile.
  if (draw_primary_button("Save Settings", 140, 32)) save_profile(app, false);
}

}  // namespace tovrik::launcher::ui
