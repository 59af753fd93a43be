// The player's profile as a value: the default profile, copying and the
// comparison the auto-save makes with the last-saved copy.
#pragma once

#include "launcher/model/host_config.h"
#include "launcher/model/records.h"

namespace tovrik::launcher {

// "char-default", "Default Free-Roam", no model hash, and its note.
CharacterPreset default_character_preset();

// A new default profile: "Player", a fresh UID from new_hex_id(), the default
// character preset selected, dxgi.dll install mode, the default host
// settings, update checks on.
LauncherProfile default_profile();

// An independent deep copy.
LauncherProfile clone_profile(const LauncherProfile& profile);

// True when all twelve fields are equal: texts byte for byte, the optional
// selection both absent or the same text, lists element by element in order,
// the host settings by host_config_equal. Allocates nothing; stops at the
// first difference.
bool profile_equal(const LauncherProfile& a, const LauncherProfile& b);

}  // namespace tovrik::launcher
