/*
 * Scans from index 1 and stops at the first match, so `--capture-demo --capture-demo x` gives the
 * second `--capture-demo` as the path.
 */
#include "launcher/app/command_line.h"

namespace tovrik::launcher {

std::optional<std::string> capture_path_from_args(std::span<const std::string_view> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--capture-demo") continue;
    if (i + 1 < args.size()) return std::string(args[i + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovrik::launcher
