/*
 * Builds character presets from form text and keeps a profile's list and its selected id in step.
 * The selection is stored as an id, not a position, so erasing an earlier preset does not shift it
 * to another character.
 */
#include "launcher/lists/character_presets.h"

#include "launcher/model/identity.h"
#include "proto/text.h"

namespace tovrik::launcher {

std::string new_character_preset_id() { return "char-" + new_hex_id().substr(0, 8); }

std::optional<CharacterPreset> preset_from_form(std::string_view name, std::string_view model_hash,
                                                std::string_view notes) {
  std::string_view trimmed_name = text::trim(name);
  if (trimmed_name.empty()) return std::nullopt;
  CharacterPreset preset;
  preset.id = new_character_preset_id();
  preset.name = std::string(trimmed_name);
  preset.model_hash = std::string(text::trim(model_hash));
  preset.notes = std::string(text::trim(notes));
  return preset;
}

void add_and_select_preset(LauncherProfile& profile, CharacterPreset preset) {
  // The id is copied first, because the move below may empty the preset.
  profile.selected_character_id = preset.id;
  profile.characters.push_back(std::move(preset));
}

bool is_active_preset(const LauncherProfile& profile, const CharacterPreset& preset) {
  return profile.selected_character_id && *profile.selected_character_id == preset.id;
}

bool delete_character_preset(LauncherProfile& profile, std::size_t index) {
  if (index >= profile.characters.size()) return false;
  // Settled before the erase, which destroys the preset this compares.
  const bool was_active = is_active_preset(profile, profile.characters[index]);
  profile.characters.erase(profile.characters.begin() + static_cast<std::ptrdiff_t>(index));
  if (was_active) {
    if (profile.characters.empty()) {
      profile.selected_character_id.reset();
    } else {
      // With presets a, b, c and b active, deleting index 1 selects a.
      profile.selected_character_id = profile.characters.front().id;
    }
  }
  return true;
}

}  // namespace tovrik::launcher
