/*
 * Sets up private folders to host a server from and waits for what that server prints. A folder
 * starts with a link to the built server; server_config gives settings around it, and
 * stand_in_config swaps the executable for a shell script. hosting_profile_json turns such
 * settings into a launcher profile, and HostingLauncher opens a window on the profile made for its
 * own folder.
 */
#include "tests/support/e2e/host_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "tests/support/e2e/server_process.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {

namespace fs = std::filesystem;

HostFolder::HostFolder() : dir_(make_temp_dir("tovrik-host")) {
  fs::create_symlink(server_binary(), dir_ / "tovrik-server");
}

HostFolder::~HostFolder() {
  std::error_code ec;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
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
    // Each round looks through the log from its start, so a line printed before the call counts
    // too. The deadline is checked only afterwards, so even a zero time-out gets one look.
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

namespace {

LauncherWindowOptions on_profile(std::string profile_json) {
  LauncherWindowOptions options;
  options.profile_json = std::move(profile_json);
  return options;
}

}  // namespace

// The profile function is given `folder` while `window` is being built, so `folder` has to stay
// declared before `window` in the struct.
HostingLauncher::HostingLauncher(const std::function<std::string(const HostFolder&)>& profile)
    : window(on_profile(profile(folder))) {}

std::string hosting_profile_json(const launcher::HostServerConfig& host, const std::string& name) {
  auto json = launcher::host_config_to_json(host);
  if (!json) {
    ADD_FAILURE() << json.error().chain();
    return "{}";
  }
  nlohmann::ordered_json profile;
  profile["display_name"] = name;
  profile["auto_check_updates"] = false;
  profile["host_config"] = *json;
  return profile.dump(2);
}

}  // namespace tovrik::testing
