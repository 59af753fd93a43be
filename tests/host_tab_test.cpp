// The Host tab in the real launcher window: "Write server.toml", Start with
// the real tovrik-server, its console in the tab, a command typed into the
// command line and answered, Stop; and a server still running when the
// window closes is stopped with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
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
  std::optional<std::string> found;
  window.wait_for(
      [&] {
        auto map = window.widget_map();
        if (!map) return false;
        for (const auto& [key, rect] : map->widgets) {
          if (key.rfind(kLinePrefix, 0) != 0) continue;
          std::string line = key.substr(kLinePrefix.size());
          if (line.rfind(prefix, 0) == 0) {
            found = line;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Clicks `key` once it stays put for 150 ms (the console grows as lines
// arrive and moves what is below it).
bool click_settled(LauncherWindow& window, std::string_view key) {
  std::optional<WidgetRect> seen;
  auto since = std::chrono::steady_clock::now();
  const bool settled = window.wait_for([&] {
    auto map = window.widget_map();
    auto now = map ? map->find(key) : std::nullopt;
    const auto t = std::chrono::steady_clock::now();
    if (!now || !seen || now->x0 != seen->x0 || now->y0 != seen->y0 || now->x1 != seen->x1 || now->y1 != seen->y1) {
      seen = now;
      since = t;
      return false;
    }
    return t - since >= 150ms;
  }, 10s);
  if (!settled) return false;
  window.click_at(seen->centre_x(), seen->centre_y());
  return true;
}

bool shows(LauncherWindow& window, std::string_view key, std::chrono::milliseconds timeout = 10s) {
  return window.wait_for(
      [&] {
        auto map = window.widget_map();
        return map && map->has(key);
      },
      timeout);
}

bool badge_starts_with(LauncherWindow& window, std::string_view prefix) {
  return window.wait_for([&] {
    auto map = window.widget_map();
    if (!map) return false;
    for (const auto& [key, rect] : map->widgets)
      if (key.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

TEST(HostTab, StartCommandAndStopTheRealServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostFolder folder;
  LauncherWindowOptions options;
  options.profile_json = profile_for(folder);
  LauncherWindow window(options);

  ASSERT_TRUE(click_settled(window, "Host"));
  ASSERT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "STOPPED"));
  EXPECT_FALSE(window.widget_map()->has("status")) << "quick commands only while running";

  const fs::path toml = folder.dir() / "conf/server.toml";
  ASSERT_TRUE(click_settled(window, "Write server.toml"));
  ASSERT_TRUE(shows(window, "status: Wrote " + toml.string()));
  struct stat st {};
  ASSERT_EQ(::stat(toml.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());

  ASSERT_TRUE(click_settled(window, "Start Server"));
  ASSERT_TRUE(shows(window, "Stop Server"));
  EXPECT_TRUE(shows(window, "status: Dedicated server started."));
  EXPECT_TRUE(badge_starts_with(window, "RUNNING  "));
  EXPECT_TRUE(console_line(window, "[launcher] Started " + (folder.dir() / "tovrik-server").string()));
  ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  ASSERT_TRUE(click_settled(window, "host_console_input"));
  window.type_text("status");
  window.press_key("Return");
  EXPECT_TRUE(console_line(window, "> status"));
  ASSERT_TRUE(console_line(window, "[status] 'Host Test' addr=127.0.0.1:")) << "no status reply";

  if (const char* dir = std::getenv("TOVRIK_SCREENSHOT_DIR")) {
    window.save_screenshot(fs::path(dir) / "host-tab-running.png");
  }
  const WindowImage image = window.screenshot();
  auto log = window.widget_map()->find("host_console_scroll");
  ASSERT_TRUE(log);
  EXPECT_EQ(image.rgb_at(log->x0 + 4, log->y1 - 4), 0x0b0f15u) << "console fill";

  ASSERT_TRUE(click_settled(window, "Stop Server"));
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

TEST(HostTab, ClosingTheWindowStopsARunningServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostFolder folder;
  LauncherWindowOptions options;
  options.profile_json = profile_for(folder);
  LauncherWindow window(options);

  ASSERT_TRUE(click_settled(window, "+ Host Server"));
  const std::string written_by_test = read_file(window.profile_path());
  ASSERT_TRUE(click_settled(window, "Start Server"));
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
