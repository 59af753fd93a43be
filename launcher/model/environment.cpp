/*
 * Looks a variable up with getenv and copies its text out only when usable, so
 * host_password_key_path can try its next variable.
 */
#include "launcher/model/environment.h"

#include <cstdlib>

#include "proto/text.h"

namespace tovrik::launcher {

std::optional<std::string> usable_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text) || text::trim(text).empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace tovrik::launcher
