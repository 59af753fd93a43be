// Looking at processes from outside: is one still there, has it ended, which
// ones work in a folder. How a test checks that nothing was left running.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace tovrik::testing {

// True while a process with this id exists (a zombie included).
bool process_exists(int pid);
// True while it exists and has not ended: a zombie that nobody reaps (an
// orphan, where the system's first process does not reap) counts as ended.
bool process_running(int pid);
// Waits up to `timeout` until process_running is false; true when it is.
bool wait_until_ended(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs `body` in a child of a fork, as user and group 65534 when this
// process is root (root is held to neither file permissions nor
// RLIMIT_NPROC), and waits for it. The child's exit code is what `body`
// returns; 3 when it could not become that user, 125 when `body` threw, -1
// when the child could not be started or did not exit.
int exit_code_as_ordinary_user(const std::function<int()>& body);

// The processes (of this user) whose working folder is `dir`: how a test
// finds a server the launcher started there.
std::vector<int> processes_working_in(const std::filesystem::path& dir);

}  // namespace tovrik::testing
