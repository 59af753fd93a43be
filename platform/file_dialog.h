// The desktop's open-file dialog: asks the player to pick one existing file.
// The call is modal: it returns only when the dialog has closed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::platform {

// One choice of the dialog's file-type list: a name and a pattern written
// as on the player's desktop of origin ("*.exe"; "*.*" stands for every file).
struct FileFilter {
  std::string name;
  std::string pattern;
};

// Shows the open-file dialog with `title` and `filters` (the first one
// preselected) and returns the chosen path. Runs the first chooser program
// found on PATH (zenity, else kdialog) from an argument vector, without a
// shell. None when no chooser program can be started, the player cancels,
// the chooser fails, or the answer is empty or too long. A path that is not
// valid UTF-8 has its invalid bytes replaced, as the profile keeps text.
std::optional<std::string> choose_file_to_open(std::string_view title,
                                               const std::vector<FileFilter>& filters);

}  // namespace tovrik::platform
