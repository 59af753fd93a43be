// Characters tab: the saved presets (left) and the form that creates one
// (right). "Create & Select" calls its action at once; Select and Delete are
// requests the central panel carries out.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/app/actions.h"
#include "launcher/lists/character_presets.h"
#include "launcher/ui/form_widgets.h"
#include "launcher/ui/tabs.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

constexpr float kHeadingSize = 16.0f;
constexpr float kPresetMargin = 10.0f;

// Draws one preset as a card: a row with the name, badge and buttons, then a line each for the
// hash and the notes when they are set. Clicks are only written to `requests`, so the list being
// walked does not change under the loop.
void draw_preset_card(const CharacterPreset& preset, std::size_t index, bool active, bool deletable,
                      float width, CharactersTabRequests& requests) {
  CardLook look;
  look.fill = active ? palette::ROW_SELECTED_FILL : palette::BUTTON_FILL;
  look.stroke = active ? palette::ACCENT : palette::BORDER;
  look.rounding = 6;
  look.margin = ImVec4(kPresetMargin, kPresetMargin, kPresetMargin, kPresetMargin);
  begin_card(look, width);

  // The toolkit shows only what stands before the ## but hashes the whole label into the button's
  // ID.
  const std::string suffix = "##preset" + std::to_string(index);
  const float row_height = line_height(kBodyTextSize) + 5;
  // Both margins come off the card's width: a card 400 wide ends its content 380 from where the
  // cursor stands now.
  const float right = ImGui::GetCursorPosX() + width - 2 * kPresetMargin;
  CentredRow row(row_height);
  row.next(line_height(kBodyTextSize));
  draw_label(preset.name, kBodyTextSize, palette::TEXT_BRIGHT, FontFace::Bold);
  record_widget("preset:" + std::to_string(index));
  if (active) {
    row.next(text_size("ACTIVE", 11.0f).y + 5);
    draw_badge("ACTIVE", palette::ACCENT, palette::ACCENT_FILL, palette::ACCENT);
  }
  // Right-aligned: Select (when not active) to the left of Delete (with two or more presets).
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // With Select 50 wide, Delete 52 and a spacing of 8, the group is 110 wide and starts at right -
  // 110. For a sole preset that is active it stays 0 and no button is placed.
  float group = 0;
  if (!active) group += small_button_width("Select");
  if (deletable) group += small_button_width("Delete");
  if (!active && deletable) group += spacing;
  if (group > 0) {
    row.next_at(right - group, line_height(kBodyTextSize));
    bool placed = false;
    if (!active) {
      if (draw_small_button("Select" + suffix)) requests.character_select = preset.id;
      placed = true;
    }
    if (deletable) {
      // Without Select, next_at has already put the cursor where Delete goes.
      if (placed) ImGui::SameLine();
      // This is a position in the list as drawn now, while Select passes an id, so it must be used
      // before the list changes order or length.
      if (draw_small_button("Delete" + suffix)) requests.character_delete = index;
    }
  }
  row.end();

  if (!preset.model_hash.empty()) {
    draw_label("Model: " + preset.model_hash, 11.5f, palette::ACCENT, FontFace::Mono);
  }
  if (!preset.notes.empty()) draw_label(preset.notes, 11.5f, palette::TEXT_DIM);
  end_card();
}

void draw_character_list(const LauncherProfile& profile, float inner_width, CharactersTabRequests& requests) {
  draw_label("Saved Characters", kHeadingSize, palette::TEXT_BRIGHT, FontFace::Bold);
  draw_label("Selected character model hash is passed into auto_join.json on launch.", 12.0f, palette::TEXT_DIM);
  add_space(8);
  const auto& presets = profile.characters;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // With one preset left there is no Delete, so the list cannot be emptied from here.
    draw_preset_card(presets[i], i, is_active_preset(profile, presets[i]), presets.size() >= 2, inner_width,
                     requests);
    ImGui::PopID();
    add_space(6);
  }
}

void draw_form_field(const char* label, const char* key, const char* hint, std::string& value,
                     std::size_t max_bytes = kMaxShortFieldBytes) {
  draw_label(label, kBodyTextSize, palette::TEXT_MUTED);
  draw_text_field(key, hint, value, 260, 0, max_bytes);
}

void draw_character_form(LauncherApp& app) {
  CharactersView& form = app.characters_view;
  draw_label("Add Character Preset", kHeadingSize, palette::TEXT_BRIGHT, FontFace::Bold);
  add_space(8);
  draw_form_field("Character Name", "new_character_name", "e.g. Street Racer", form.new_character_name);
  add_space(6);
  draw_form_field("Model Hash (hex or empty for default)", "new_character_model_hash", "e.g. 0x6b13b6b43f959856",
                  form.new_character_model_hash);
  add_space(6);
  draw_form_field("Notes", "new_character_notes", "Roleplay / Free-Roam loadout notes", form.new_character_notes,
                  kMaxNoteFieldBytes);
  add_space(12);
  // The fields are drawn first so that the action sees this frame's edits. The saved list was
  // drawn earlier in the frame, so a preset added here shows from the next one.
  if (draw_primary_button("Create & Select", 140, 32)) create_character(app);
}

}  // namespace

void draw_characters_tab(LauncherApp& app, float column_width, float gap, CharactersTabRequests& requests) {
  const float card_margin = CardLook{}.margin.x;
  begin_card(CardLook{}, column_width);
  // The list gets the width inside the card: a column of 400 with margins of 12 leaves 376.
  draw_character_list(app.model.profile, column_width - 2 * card_margin, requests);
  end_card();
  ImGui::SameLine(0, gap);
  begin_card(CardLook{}, column_width);
  draw_character_form(app);
  end_card();
}

}  // namespace tovrik::launcher::ui
