// Loading the profile file. The format is strict: one JSON object (RFC 8259,
// no byte-order mark, nothing but white space after it) whose twelve known
// keys each appear at most once with a value of the right kind; other keys
// are skipped; keys that do not occur take the default profile's values.
// Anything else makes the whole file unreadable, and then nothing of it is
// used: the launcher starts from the default profile without a word.
#pragma once

#include <string>
#include <string_view>

#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The largest profile file that is read (a larger one counts as unreadable).
inline constexpr std::size_t kMaxProfileFileBytes = 16 * 1024 * 1024;

// Parses the bytes of a profile file, without cleaning anything; an error
// when they are not valid UTF-8 or not a valid profile.
Result<LauncherProfile> parse_profile(std::string_view bytes);

// The profile stored at `path`, or the default profile when the file is
// missing, unreadable or invalid; then cleaned: the display name by
// sanitize_display_name, the UID by normalize_player_uid, and an empty
// preset list gets the default preset, selected. Never writes anything.
LauncherProfile load_profile(const std::string& path);

// What load_profile made of the file: the cleaned profile, and whether it
// came from the file (false: the file was missing or could not be used, and
// the profile is a fresh default one, with a UID that exists nowhere else).
struct LoadedProfile {
  LauncherProfile profile;
  bool from_file = false;
};
LoadedProfile load_profile_file(const std::string& path);

}  // namespace tovrik::launcher
