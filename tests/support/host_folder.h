// A private folder to host a server from: the built tovrik-server (or a
// stand-in script) linked into it, so the server's working folder, its
// server.toml and its database all live there and nothing lands in the
// source tree. Removed with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/host/hosted_server.h"
#include "launcher/model/records.h"

namespace tovrik::testing {

using namespace std::chrono_literals;

class HostFolder {
 public:
  HostFolder();
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Host settings for the real server in this folder: 127.0.0.1 on a port the
  // system picks, no master relays, server.toml in conf/, the database in data/.
  launcher::HostServerConfig server_config() const;
  // The same settings starting a /bin/sh script with `body` instead.
  launcher::HostServerConfig stand_in_config(const std::string& name, const std::string& body) const;

 private:
  std::filesystem::path dir_;
};

// A launcher profile (as JSON text) that hosts with `host`, under the
// display name `name`, with the start-up release check off.
std::string hosting_profile_json(const launcher::HostServerConfig& host, const std::string& name);

// Waits for a line of `log` that satisfies `pred`; none on time-out.
std::optional<std::string> wait_for_console_line(const launcher::ConsoleLog& log,
                                                 const std::function<bool(const std::string&)>& pred,
                                                 std::chrono::milliseconds timeout = 10s);
// Waits for a line that starts with `prefix`.
std::optional<std::string> wait_for_console_prefix(const launcher::ConsoleLog& log, const std::string& prefix,
                                                   std::chrono::milliseconds timeout = 10s);

// True while a process with this id exists (a zombie included).
bool process_exists(int pid);
// True while it exists and has not ended: a zombie that nobody reaps (an
// orphan, where the system's first process does not reap) counts as ended.
bool process_running(int pid);
// Waits up to `timeout` until process_running is false; true when it is.
bool wait_until_ended(int pid, std::chrono::milliseconds timeout = 10s);

// The processes (of this user) whose working folder is `dir`: how a test
// finds a server the launcher started there.
std::vector<int> processes_working_in(const std::filesystem::path& dir);

}  // namespace tovrik::testing
