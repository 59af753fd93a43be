// Character presets: made from the Characters tab's form, selected, deleted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/model/records.h"

namespace tovrik::launcher {

// "char-" and the first 8 digits of a fresh identifier. Not checked against
// the ids in use.
std::string new_character_preset_id();

// The preset the form describes: a fresh id and the three texts trimmed (the
// model hash is kept as typed, not parsed). None when the name is blank.
std::optional<CharacterPreset> preset_from_form(std::string_view name, std::string_view model_hash,
                                                std::string_view notes);

// Appends the preset and makes it the active one.
void add_and_select_preset(LauncherProfile& profile, CharacterPreset preset);

// True when the profile's selection names this preset's id, byte for byte.
bool is_active_preset(const LauncherProfile& profile, const CharacterPreset& preset);

// Removes the preset at `index` (later ones move up). When it was the active
// one, the first remaining preset becomes active, or none when none remains.
// False for an index past the end (nothing changes).
bool delete_character_preset(LauncherProfile& profile, std::size_t index);

}  // namespace tovrik::launcher
