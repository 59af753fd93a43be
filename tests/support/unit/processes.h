// Looking at processes from outside: is one still there, has it ended, which
// ones work in a folder. How a test checks that nothing was left running.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace tovrik::testing {

// True while a process with this id exists (a zombie included).
bool process_exists(int pid);
// True while it exists and has not ended: a zombie that nobody reaps (an
// orphan, where the system's first process does not reap) counts as ended.
bool process_running(int pid);
// Waits up to `timeout` until process_running is false; true when it is.
bool wait_until_ended(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The processes (of this user) whose working folder is `dir`: how a test
// finds a server the launcher started there.
std::vector<int> processes_working_in(const std::filesystem::path& dir);

}  // namespace tovrik::testing
