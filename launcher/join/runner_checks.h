// Tests on the game's files before a join: the configured runner executable
// (also for the Settings tab's pill), console-built executables, desktop game launcher folders, and whether an
// existing proxy DLL is our own in-game module. They only read; every failure
// to read is a plain "no".
#pragma once

#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik::launcher {

// What the configured runner path names. The Settings tab's pill shows it
// (worked out again on every frame the tab is drawn), and a join goes ahead
// only with Found: the pill and the join decide by this one rule.
enum class RunnerPathStatus {
  NotSet,             // blank after trimming
  Missing,            // not an existing regular file (folders and broken links included)
  ConsoleExecutable,  // an executable built for a game console
  Found,
};

// Tests the trimmed path; the stored text keeps its spaces.
RunnerPathStatus runner_path_status(std::string_view runner_path_text);

// The runner path (the trimmed text) when its status is Found, else an error
// whose message the player sees.
Result<std::string> validate_runner_exe(std::string_view runner_path_text);

// True when the file's first 4096 bytes (read once, into a buffer on the
// stack: the Settings tab asks on every frame it draws) hold a PE image built
// for the console subsystem (14).
bool is_console_pe(const std::string& path);

// True when the runner sits in a desktop game launcher's folder rather than
// in the game engine's folder.
bool looks_like_launcher_folder(const std::string& folder, const std::string& runner_path);

// True when the file carries one of the in-game module's marker strings.
bool is_own_proxy_dll(const std::string& path);

}  // namespace tovrik::launcher
