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
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/processes.h"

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

// A fresh HostFolder and the launcher in a window on the profile `profile`
// writes for it: how a test of hosting from the window begins.
//
//   HostingLauncher hosting(profile_for);
//   auto& [folder, window] = hosting;
struct HostingLauncher {
  explicit HostingLauncher(const std::function<std::string(const HostFolder&)>& profile);
  HostFolder folder;
  LauncherWindow window;  // ends before the folder goes
};

// A launcher profile (as JSON text) that hosts with `host`, under the
// display name `name`, with the start-up release check off. Settings that
// cannot be written fail the test (and give "{}").
std::string hosting_profile_json(const launcher::HostServerConfig& host, const std::string& name);

// Waits for a line of `log` that satisfies `pred`; none on time-out.
std::optional<std::string> wait_for_console_line(const launcher::ConsoleLog& log,
                                                 const std::function<bool(const std::string&)>& pred,
                                                 std::chrono::milliseconds timeout = 10s);
// Waits for a line that starts with `prefix`.
std::optional<std::string> wait_for_console_prefix(const launcher::ConsoleLog& log, const std::string& prefix,
                                                   std::chrono::milliseconds timeout = 10s);

}  // namespace tovrik::testing
