/*
 * Turns a profile file into a profile ready for use. Reading and parsing failures both end in the
 * default profile, and the same repairs then run on whichever profile resulted.
 */
#include "launcher/model/profile_reader.h"

#include "launcher/model/identity.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_json.h"
#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

Result<LauncherProfile> parse_profile(std::string_view bytes) {
  // Covers the whole input before parsing, so a bad byte counts even inside the value of a key
  // that would be skipped.
  if (!text::is_valid_utf8(bytes)) return Error("not valid UTF-8");
  LauncherProfile out;
  auto st = json_fields::parse_object(bytes, "struct LauncherProfile", [&out] { return profile_object_reader(out); });
  if (!st) return std::move(st).error();
  return out;
}

LauncherProfile load_profile(const std::string& path) { return load_profile_file(path).profile; }

LoadedProfile load_profile_file(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxProfileFileBytes);
  auto parsed = bytes ? parse_profile(*bytes) : Result<LauncherProfile>(Error("unreadable"));
  LoadedProfile loaded;
  loaded.from_file = parsed.ok();
  LauncherProfile& profile = loaded.profile;
  profile = parsed ? std::move(*parsed) : default_profile();

  profile.display_name = sanitize_display_name(profile.display_name);
  profile.player_uid = normalize_player_uid(profile.player_uid);
  // A file with `"characters": []` is valid and gets here with `from_file` true. Its selection is
  // overwritten, since it could match no preset; with a non-empty list the selection is kept
  // unchecked.
  if (profile.characters.empty()) {
    profile.characters.push_back(default_character_preset());
    profile.selected_character_id = "char-default";
  }
  return loaded;
}

}  // namespace tovrik::launcher
