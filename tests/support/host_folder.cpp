/*
 * Supplies a temporary folder to host a server from, host settings that point into it, and helpers
 * to watch what the launcher then does. The settings start either the linked server program or a
 * shell script written in its place. The waiting helpers poll a console log or the process table
 * until a deadline. Process checks read Linux's /proc, which also lets a test find a server by its
 * working folder.
 */
#include "tests/support/host_folder.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "tests/support/paths.h"
#include "tests/support/server_process.h"

namespace tovrik::testing {

namespace fs = std::filesystem;

HostFolder::HostFolder() : dir_(make_temp_dir("tovrik-host")) {
  fs::create_symlink(server_binary(), dir_ / "tovrik-server");
}

HostFolder::~HostFolder() {
  std::error_code ec;
  // Removes the link to the server program but not the program itself, as remove_all does not
  // follow symbolic links.
  fs::remove_all(dir_, ec);
}

launcher::HostServerConfig HostFolder::server_config() const {
  launcher::HostServerConfig c;
  c.name = "Host Test";
  c.description = "Hosted by a test";
  c.tags = "test";
  c.bind_addr = "127.0.0.1:0";
  c.max_players = 8;
  c.register_master_list = false;
  c.master_relays = {"127.0.0.1:9"};
  c.db_path = "data/host.db";
  c.resources_dir = "resources";
  c.autosave_secs = 60;
  c.server_exe_path = (dir_ / "tovrik-server").string();
  c.server_toml_path = "conf/server.toml";
  return c;
}

launcher::HostServerConfig HostFolder::stand_in_config(const std::string& name, const std::string& body) const {
  const fs::path script = dir_ / name;
  // The first line names the interpreter and the mode set below makes the file executable, so it
  // can be started just as the server program is.
  write_file(script, "#!/bin/sh\n" + body + "\n");
  ::chmod(script.c_str(), 0755);
  launcher::HostServerConfig c = server_config();
  c.server_exe_path = script.string();
  return c;
}

std::optional<std::string> wait_for_console_line(const launcher::ConsoleLog& log,
                                                 const std::function<bool(const std::string&)>& pred,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each round scans a fresh copy of the whole log, so a line written before the call counts
    // too. The scan comes before the deadline check, so even a zero timeout looks once.
    for (const auto& line : log.copy_lines())
      if (pred(line)) return line;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<std::string> wait_for_console_prefix(const launcher::ConsoleLog& log, const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
  return wait_for_console_line(
      log, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout);
}

// Signal 0 delivers nothing and only tests the id. A refusal for lack of permission still proves
// that the process exists, so only ESRCH means it is gone.
bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool process_running(int pid) {
  if (!process_exists(pid)) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The state is a capital letter followed by a lower-case word: "S (sleeping)" counts as
    // running, while "Z (zombie)" and "X (dead)" count as ended.
    if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
  }
  return false;  // gone meanwhile
}

bool wait_until_ended(int pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested before the deadline, so a process that has already ended gives true even with a zero
  // timeout.
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<int> processes_working_in(const fs::path& dir) {
  std::vector<int> out;
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so `dir` has its own symbolic links resolved
  // before the comparison.
  const fs::path wanted = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are processes: "1234" passes, "self" is skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_ec);
    // An unreadable link, as when the process has just ended or belongs to another user, skips
    // that entry without ending the search.
    if (!link_ec && cwd == wanted) out.push_back(std::stoi(name));
  }
  return out;
}

std::string hosting_profile_json(const launcher::HostServerConfig& host, const std::string& name) {
  auto json = launcher::host_config_to_json(host);
  if (!json) return "{}";
  // The ordered type writes the keys in the order they are set here.
  nlohmann::ordered_json profile;
  profile["display_name"] = name;
  profile["auto_check_updates"] = false;
  profile["host_config"] = *json;
  return profile.dump(2);
}

}  // namespace tovrik::testing
