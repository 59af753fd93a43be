// Writing the profile file: pretty JSON (two-space indentation, every key in
// declaration order, UTF-8 without escaping beyond JSON's own, no line break
// at the end), written through a temporary file that replaces the old one
// only once it is complete on disk (mode 0600; folders made with 0700). A
// profile that is a link (a dotfile kept elsewhere) is written through the
// link: the file it points to is replaced, in that file's folder.
#pragma once

#include <string>

#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// What a write has to say besides.
struct ProfileWriteNotes {
  // For the player: the host password's key file was replaced (also when the
  // write then failed: the key file is new all the same).
  std::string notice;
  // For the log: a step after the new file took its place failed.
  std::string warning;
};

// The file's text for `profile`, the host password in its protected form.
// Fails only when the password cannot be protected. `key_notice`, when given,
// receives the text to show when the key file had to be replaced.
Result<std::string> render_profile_json(const LauncherProfile& profile, std::string* key_notice = nullptr);

// Writes `profile` to `path`: a text larger than load_profile reads is
// refused before anything is written; then the missing folders of the path
// are created and the file (through a link, the file it names) is replaced
// atomically. When that file is a regular file that load_profile could not
// use (unreadable, invalid), it is first kept beside itself as "{file}.bad"
// (or ".bad.2", ".bad.3", ...: never over an earlier copy, and no new copy
// when the newest one holds the same bytes), so a hand edit or a file of a
// later version is not lost. A failure leaves the old file as it was; the
// error says which step failed, on which path, and the system's reason.
Status write_profile_file(const std::string& path, const LauncherProfile& profile,
                          ProfileWriteNotes* notes = nullptr);

// The model's half of an explicit save: cleans the live profile's display
// name in place with sanitize_display_name, then write_profile_file.
Status save_profile_file(const std::string& path, LauncherProfile& profile, ProfileWriteNotes* notes = nullptr);

}  // namespace tovrik::launcher
