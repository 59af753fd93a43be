/*
 * Sorts the configured path into one of four states, testing for blank text before it touches the
 * disk.
 */
#include "launcher/join/runner_path_status.h"

#include <string>

#include "launcher/join/runner_checks.h"
#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

RunnerPathStatus runner_path_status(std::string_view runner_path_text) {
  const std::string path(text::trim(runner_path_text));
  if (path.empty()) return RunnerPathStatus::NotSet;
  if (!platform::is_file(path)) return RunnerPathStatus::Missing;
  // Asked only once the file is known to exist.
  if (is_console_pe(path)) return RunnerPathStatus::ConsoleExecutable;
  return RunnerPathStatus::Found;
}

}  // namespace tovrik::launcher
