/*
 * Looks at processes through signal 0 and /proc, and runs code in a forked child. wait_until_ended
 * polls process_running, which itself first asks process_exists and then reads the state.
 */
#include "tests/support/unit/processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

namespace tovrik::testing {

namespace fs = std::filesystem;

// Signal 0 is never delivered, only checked. EPERM means the process is there but belongs to
// someone else, so ESRCH alone counts as gone.
bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool process_running(int pid) {
  if (!process_exists(pid)) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "State: S (sleeping)"; Z marks a zombie and X a dead process.
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
  }
  return false;  // gone meanwhile
}

bool wait_until_ended(int pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int exit_code_as_ordinary_user(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group must change first: after setuid has given up root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // Stays 125 when `body` throws, since the exception must not unwind into the parent's code
    // copied by the fork.
    int code = 125;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<int> processes_working_in(const fs::path& dir) {
  std::vector<int> out;
  std::error_code ec;
  const fs::path wanted = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    // Reading the link fails for a process that has just ended or may not be inspected; such
    // entries are skipped.
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_ec);
    if (!link_ec && cwd == wanted) out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace tovrik::testing
