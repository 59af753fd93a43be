// Profile tab: the display name, the player UID (masked until revealed,
// copied, regenerated) and where the profile file lives.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/model/identity.h"
#include "launcher/ui/clipboard.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

// Twelve bullets, whatever the UID's length.
constexpr const char* kUidMask =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The display name field takes no more than the name keeps: an edit that
// goes beyond it is cut back at once.
int keep_what_the_name_keeps(ImGuiInputTextCallbackData* data) {
  const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const int kept = static_cast<int>(display_name_kept_length(text));
  if (kept < data->BufTextLen) data->DeleteChars(kept, data->BufTextLen - kept);
  return 0;
}

void draw_uid_row(LauncherApp& app) {
  ProfileView& view = app.profile_view;
  const std::string& shown = view.uid_revealed ? app.model.profile.player_uid : std::string(kUidMask);
  const float row_height = ImGui::GetFrameHeight();
  ImGui::BeginGroup();
  CentredRow row(row_height);
  row.next(line_height(13.0f, true));
  draw_label(shown, 13.0f, palette::ACCENT, FontFace::Mono);
  record_widget(shown);
  row.next(line_height(kBodyTextSize));
  if (draw_small_button(view.uid_revealed ? "Hide" : "Reveal")) view.uid_revealed = !view.uid_revealed;
  row.next(line_height(kBodyTextSize));
  if (draw_small_button("Copy UID")) copy_player_uid(app, copy_to_clipboard);
  row.next(line_height(kBodyTextSize));
  // Asks once more in place before the identity is replaced.
  const auto now = std::chrono::steady_clock::now();
  if (draw_small_button(view.uid_regeneration.armed(now) ? "Confirm Regenerate" : "Regenerate")) {
    new_player_uid(app, now);
  }
  row.end();
  ImGui::EndGroup();
}

void draw_profile_grid(LauncherApp& app) {
  // Column widths are set, not measured, so the grid is laid out in its first frame.
  float label_width = 0;
  for (const char* label : {"Display Name", "Persistent Player UID", "Profile File"}) {
    label_width = std::max(label_width, text_size(label, kBodyTextSize).x);
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float uid_row_width = text_size(std::string(32, '0'), 13.0f, FontFace::Mono).x +
                              std::max(small_button_width("Reveal"), small_button_width("Hide")) +
                              small_button_width("Copy UID") + small_button_width("Confirm Regenerate") +
                              3 * spacing;
  const float value_width =
      std::max({text_size(app.model.profile_path, 11.5f, FontFace::Mono).x, uid_row_width, 260.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 5));  // 16 x 10 between cells
  if (ImGui::BeginTable("profile_grid", 2, ImGuiTableFlags_SizingFixedFit,
                        ImVec2(label_width + value_width + 4 * 8, 0))) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_width);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    auto label_cell = [](const char* text) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_MUTED);
      ImGui::TextUnformatted(text);
      ImGui::PopStyleColor();
      ImGui::TableNextColumn();
    };
    label_cell("Display Name");
    draw_text_field("display_name", "", app.model.profile.display_name, 260, ImGuiInputTextFlags_CallbackEdit,
                    kMaxShortFieldBytes, keep_what_the_name_keeps);
    label_cell("Persistent Player UID");
    draw_uid_row(app);
    label_cell("Profile File");
    ImGui::AlignTextToFramePadding();
    draw_label(app.model.profile_path, 11.5f, palette::TEXT_DIM, FontFace::Mono);
    record_widget(app.model.profile_path);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

void draw_profile_tab(LauncherApp& app) {
  draw_label("Online Profile", 18.0f, palette::TEXT_BRIGHT, FontFace::Bold);
  draw_label("Your persistent Player UID links your SQLite money, inventory, and garage across dedicated servers.",
             12.5f, palette::TEXT_DIM);
  add_space(12);
  draw_profile_grid(app);
  add_space(14);
  // Saving cleans the display name in place, so the field shows the clean name afterwards.
  if (draw_primary_button("Save Profile", 130, 32)) save_profile(app, false);
}

}  // namespace tovrik::launcher::ui
