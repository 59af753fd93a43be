// Environment variables that name folders.
#pragma once

#include <optional>
#include <string>

namespace tovrik::launcher {

// The variable's value (untrimmed) when it is set, valid UTF-8 and not blank
// after trimming white space; otherwise none.
std::optional<std::string> usable_env_var(const char* name);

}  // namespace tovrik::launcher
