// The Host tab in the real launcher window: "Write server.toml", Start with
// the real tovrik-server, its console in the tab, a command typed into the
// command line and answered, Stop; and a server still running when the
// window closes is stopped with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "platform/udp.h"
#include "tests/support/host_folder.h"
#include "tests/support/launcher_window.h"
#include "tests/support/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

// A profile whose host settings start the real server in `folder`.
std::string profile_for(const HostFolder& folder) {
  auto host = launcher::host_config_to_json(folder.server_config());
  EXPECT_TRUE(host.ok());
  nlohmann::ordered_json profile;
  profile["display_name"] = "Host Tester";
  profile["auto_check_updates"] = false;
  profile["host_config"] = *host;
  return profile.dump(2);
}

constexpr std::string_view kLinePrefix = "host_console_line ";

// The first console line on screen that starts with `prefix`.
std::optional<std::string> console_line(LauncherWindow& window, std::string_view prefix,
                                        std::chrono::milliseconds timeout = 10s) {
  auto key = window.wait_for_key_prefix(std::string(kLinePrefix) + std::string(prefix), timeout);
  if (!key) return std::nullopt;
  return key->substr(kLinePrefix.size());
}

bool shows(LauncherWindow& window, std::string_view key) { return window.wait_for_widget(key, 10s).has_value(); }

TEST(HostTab, StartCommandAndStopTheRealServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostFolder folder;
  LauncherWindowOptions options;
  options.profile_json = profile_for(folder);
  LauncherWindow window(options);

  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "STOPPED"));
  EXPECT_FALSE(window.widget_map()->has("status")) << "quick commands only while running";

  const fs::path toml = folder.dir() / "conf/server.toml";
  ASSERT_TRUE(window.click_settled("Write server.toml"));
  ASSERT_TRUE(shows(window, "status: Wrote " + toml.string()));
  struct stat st {};
  ASSERT_EQ(::stat(toml.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());

  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(shows(window, "Stop Server"));
  EXPECT_TRUE(shows(window, "status: Dedicated server started."));
  EXPECT_TRUE(window.wait_for_key_prefix("RUNNING  "));
  EXPECT_TRUE(console_line(window, "[launcher] Started " + (folder.dir() / "tovrik-server").string()));
  ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  ASSERT_TRUE(window.click_settled("host_console_input"));
  window.type_text("status");
  window.press_key("Return");
  EXPECT_TRUE(console_line(window, "> status"));
  ASSERT_TRUE(console_line(window, "[status] 'Host Test' addr=127.0.0.1:")) << "no status reply";
  // The field keeps the focus after Enter: the next command is typed at once.
  window.type_text("players");
  window.press_key("Return");
  EXPECT_TRUE(console_line(window, "> players"));

  if (const char* dir = std::getenv("TOVRIK_SCREENSHOT_DIR")) {
    window.save_screenshot(fs::path(dir) / "host-tab-running.png");
  }
  const WindowImage image = window.screenshot();
  auto log = window.widget_map()->find("host_console_scroll");
  ASSERT_TRUE(log);
  EXPECT_EQ(image.rgb_at(log->x0 + 4, log->y1 - 4), 0x0b0f15u) << "console fill";

  ASSERT_TRUE(window.click_settled("Stop Server"));
  ASSERT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "status: Dedicated server stopped."));
  EXPECT_TRUE(shows(window, "STOPPED"));
  EXPECT_TRUE(console_line(window, "[launcher] Dedicated server stopped cleanly."));
  EXPECT_FALSE(process_exists(servers.front()));

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

// A server that cannot bind its port exits at once: the status says so as
// an Error with its exit status (not "Dedicated server started."), the tab
// shows it stopped, and the console keeps the server's reason and the exit.
TEST(HostTab, AServerThatEndsOnItsOwnIsAnError) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  auto taken = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0"));
  ASSERT_TRUE(taken.ok());
  HostFolder folder;
  launcher::HostServerConfig config = folder.server_config();
  config.bind_addr = taken->local_addr()->to_string();
  auto host = launcher::host_config_to_json(config);
  ASSERT_TRUE(host.ok());
  nlohmann::ordered_json profile;
  profile["auto_check_updates"] = false;
  profile["host_config"] = *host;
  LauncherWindow window({.profile_json = profile.dump(2)});

  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(window.click_settled("Start Server"));
  auto exit_line = console_line(window, "[launcher] Server exited with status: ");
  ASSERT_TRUE(exit_line);
  const std::string status = exit_line->substr(std::string("[launcher] Server exited with status: ").size());
  EXPECT_NE(status, "exit code: 0");
  EXPECT_TRUE(shows(window, "status: Dedicated server exited with status: " + status));
  EXPECT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "STOPPED"));
  window.move_pointer(5, 5);  // more frames: the error is what stays
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(window.widget_map()->has("status: Dedicated server started."));
  EXPECT_TRUE(window.widget_map()->has("status: Dedicated server exited with status: " + status));
  EXPECT_TRUE(window.wait_for_key_prefix(std::string(kLinePrefix) + "[stderr] "));

  window.close();
  EXPECT_TRUE(window.wait_exit());
}

TEST(HostTab, ClosingTheWindowStopsARunningServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostFolder folder;
  LauncherWindowOptions options;
  options.profile_json = profile_for(folder);
  LauncherWindow window(options);

  ASSERT_TRUE(window.click_settled("+ Host Server"));
  const std::string written_by_test = read_file(window.profile_path());
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
  // Start saved the profile first (the launcher writes every key).
  const std::string saved = read_file(window.profile_path());
  EXPECT_NE(saved, written_by_test);
  EXPECT_NE(saved.find("\"favorite_servers\""), std::string::npos);
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  EXPECT_FALSE(process_exists(servers.front()));
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());
}

}  // namespace
}  // namespace tovrik::testing
