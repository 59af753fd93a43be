// Which frames the real launcher window shows while a hosted server prints:
// on the Host tab every new console line is drawn; on another tab, where
// nothing changes, the frames its timer asks for are not shown again.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

// A stand-in server that prints "tick 1", "tick 2", ... five times a second.
std::string ticking_profile(const HostFolder& folder) {
  return hosting_profile_json(
      folder.stand_in_config("ticker", "i=0\nwhile :; do i=$((i+1)); echo \"tick $i\"; sleep 0.2; done\n"),
      "Frame Tester");
}

// The number N of the newest "tick N" line in the window's console.
int newest_tick(LauncherWindow& window) {
  auto map = window.widget_map();
  int newest = 0;
  if (!map) return 0;
  constexpr std::string_view kPrefix = "host_console_line tick ";
  for (const auto& [key, rect] : map->widgets) {
    if (key.rfind(kPrefix, 0) == 0) newest = std::max(newest, std::stoi(key.substr(kPrefix.size())));
  }
  return newest;
}

TEST(LauncherFrames, TheHostTabShowsEachLineAnotherTabStaysStill) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostingLauncher hosting(ticking_profile);
  LauncherWindow& window = hosting.window;
  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(window.wait_for_widget("Stop Server", 10s));

  // Without input, each line the server prints reaches the screen.
  ASSERT_TRUE(window.wait_for([&] { return newest_tick(window) >= 2; }, 10s));
  const int from = newest_tick(window);
  for (int n = from + 1; n <= from + 5; ++n) {
    EXPECT_TRUE(window.wait_for([&] { return newest_tick(window) >= n; }, 5s)) << "tick " << n << " not shown";
  }

  // The Profile tab does not change while the server prints: after the
  // frames that follow the click, nothing more is shown.
  const int left_at = newest_tick(window);
  ASSERT_TRUE(window.click_settled("Profile"));
  ASSERT_TRUE(window.wait_for_widget("display_name", 10s));
  EXPECT_TRUE(window.wait_until_still(2s, 20s)) << "frames kept coming on a tab that does not change";

  // The server printed on meanwhile: back on the Host tab its newest lines are there.
  ASSERT_TRUE(window.click_settled("Host"));
  EXPECT_TRUE(window.wait_for([&] { return newest_tick(window) > left_at + 5; }, 10s));
}

}  // namespace
}  // namespace tovrik::testing
