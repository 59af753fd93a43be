// The launcher's log: its standard error. Only what went wrong without
// failing anything goes there (the window tells the player the rest).
#pragma once

#include <string_view>

namespace tovrik::launcher {

// Writes "warning: {text}" and a line feed to standard error.
void log_warning(std::string_view text);

}  // namespace tovrik::launcher
