// What the Settings tab's pill says about the configured runner path,
// recomputed on every frame the tab is drawn (no caching).
#pragma once

#include <string_view>

namespace tovrik::launcher {

enum class RunnerPathStatus {
  NotSet,             // blank after trimming
  Missing,            // not an existing regular file (folders and broken links included)
  ConsoleExecutable,  // an executable built for a game console
  Found,
};

// Tests the trimmed path; the stored text keeps its spaces.
RunnerPathStatus runner_path_status(std::string_view runner_path_text);

}  // namespace tovrik::launcher
