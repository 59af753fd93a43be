// Tests on the game's files before a join: the configured runner executable,
// console-built executables, desktop game launcher folders, and whether an
// existing proxy DLL is our own in-game module. They only read; every failure
// to read is a plain "no".
#pragma once

#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik::launcher {

// The runner path (the trimmed text) when it names an existing file that is
// not a console executable, else an error whose message the player sees.
Result<std::string> validate_runner_exe(std::string_view runner_path_text);

// True when the file's first 4096 bytes (one read) hold a PE image built for
// the console subsystem (14).
bool is_console_pe(const std::string& path);

// True when the runner sits in a desktop game launcher's folder rather than
// in the game engine's folder.
bool looks_like_launcher_folder(const std::string& folder, const std::string& runner_path);

// True when the file carries one of the in-game module's marker strings.
bool is_own_proxy_dll(const std::string& path);

}  // namespace tovrik::launcher
