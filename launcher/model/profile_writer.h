// Writing the profile file: pretty JSON (two-space indentation, every key in
// declaration order, UTF-8 without escaping beyond JSON's own, no line break
// at the end), written through a temporary file that replaces the old one
// only once it is complete on disk (mode 0600; folders made with 0700).
#pragma once

#include <string>

#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The file's text for `profile`, the host password in its protected form.
// Fails only when the password cannot be protected.
Result<std::string> render_profile_json(const LauncherProfile& profile);

// Writes `profile` to `path`: creates the missing folders of the path, then
// replaces the file atomically. When the path holds a regular file that
// load_profile could not use (unreadable, invalid), that file is first kept
// beside it as "{path}.bad" (or ".bad.2", ".bad.3", ...: never over an
// earlier copy), so a hand edit or a file of a later version is not lost. A failure leaves the old file as it
// was; the error says which step failed.
Status write_profile_file(const std::string& path, const LauncherProfile& profile);

// The model's half of an explicit save: cleans the live profile's display
// name in place with sanitize_display_name, then write_profile_file.
Status save_profile_file(const std::string& path, LauncherProfile& profile);

}  // namespace tovrik::launcher
