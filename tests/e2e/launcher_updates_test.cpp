// The release check as a player meets it in the window, with a stand-in curl
// first on PATH that answers when the test lets it: the header's update
// button opens the Launcher Updates window and starts a check, the window
// shows it checking, then the answer, in the window and the header,
// Check Again asks again, Cancel closes, reopening after an answer asks
// nothing, the start-up check box saves quietly, and Update Now without an
// updater script opens the release page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/standin_programs.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

int runs(const StandinPrograms& p) {
  auto lines = p.read_lines("count");
  return lines && !lines->empty() ? std::stoi(lines->front()) : 0;
}

// A stand-in curl that counts its runs and holds each answer back until the
// test lets it go (answer(n) for run n; at most 10 s), so the test sees the
// window in the checking state and then in the answer's, whatever the load.
std::string held_curl(const std::string& answer) {
  return "n=$(cat \"$DIR/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$DIR/count\"\n"
         "i=0; while [ ! -e \"$DIR/go$n\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n" +
         answer;
}
void answer(const StandinPrograms& p, int run) { std::ofstream(p.dir() / ("go" + std::to_string(run))); }

TEST(LauncherUpdates, WindowFollowsTheCheckAndItsButtons) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  StandinPrograms p;
  p.add("curl", held_curl("printf '{\"tag_name\":\"v4.4.0\"}'"));
  p.add("xdg-open", "printf '%s\\n' \"$@\" > \"$DIR/opened\"");
  LauncherWindowOptions options;
  options.profile_json = R"({"auto_check_updates": false})";
  LauncherWindow window(options);
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.wait_for_widget("Update"));
  EXPECT_EQ(runs(p), 0) << "no check at start when the profile says so";

  ASSERT_TRUE(window.click("Update"));
  ASSERT_TRUE(window.wait_for_widget("Checking GitHub for the latest release...")) << describe(window.widget_map());
  EXPECT_TRUE(window.wait_for_widget("Checking...##check_again"));
  EXPECT_TRUE(window.wait_for([&] { return runs(p) == 1; }));
  answer(p, 1);
  ASSERT_TRUE(window.wait_for_widget("Update available: v4.4.0 (current: v4.3.1)")) << describe(window.widget_map());
  ASSERT_TRUE(window.wait_for_widget("Update Ready"));
  EXPECT_TRUE(window.wait_for_widget("Check Again##check_again"));
  EXPECT_EQ(runs(p), 1);
  window.save_screenshot(window.root() / "updates-window.png");
  if (const char* keep = std::getenv("TOVRIK_KEEP_SCREENSHOT")) {
    fs::copy_file(window.root() / "updates-window.png", keep, fs::copy_options::overwrite_existing);
  }

  ASSERT_TRUE(window.click("Check Again##check_again"));
  ASSERT_TRUE(window.wait_for_widget("Checking GitHub for the latest release...")) << describe(window.widget_map());
  EXPECT_TRUE(window.wait_for([&] { return runs(p) == 2; }));
  answer(p, 2);
  ASSERT_TRUE(window.wait_for_widget("Update available: v4.4.0 (current: v4.3.1)"));
  ASSERT_TRUE(window.wait_for_widget("Check Again##check_again"));

  // Quiet save of the start-up check: the file changes, no message is needed.
  ASSERT_TRUE(window.click("Auto-Check on Startup##updates_window"));
  ASSERT_TRUE(window.wait_for([&] {
    std::ifstream in(window.profile_path());
    auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() && json.value("auto_check_updates", false);
  }));

  ASSERT_TRUE(window.click("Cancel##updates_window"));
  ASSERT_TRUE(window.wait_for([&] {
    auto map = window.widget_map();
    return map && !map->has("Update Now") && map->has("Update Ready");
  }));

  // Reopened after an answer: the window shows it and asks nothing.
  ASSERT_TRUE(window.click("Update Ready"));
  ASSERT_TRUE(window.wait_for_widget("Update available: v4.4.0 (current: v4.3.1)"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(runs(p), 2);

  // No updater script next to the launcher: the release page opens and the
  // window closes.
  ASSERT_TRUE(window.click("Update Now"));
  ASSERT_TRUE(p.wait_for_file("opened", 10));
  EXPECT_EQ(p.read_lines("opened"),
            (std::vector<std::string>{"https://github.com/tovrik-online/tovrik-dx12/releases/latest"}));
  EXPECT_TRUE(window.wait_for([&] {
    auto map = window.widget_map();
    return map && !map->has("Update Now");
  }));

  window.close();
  EXPECT_TRUE(window.wait_exit());
}

TEST(LauncherUpdates, AFailedStartUpCheckIsShownAndAskedAgainOnOpening) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  StandinPrograms p;
  p.add("curl", held_curl("echo 'curl: (22) The requested URL returned error: 403' >&2; exit 22"));
  LauncherWindow window;  // no profile: the start-up check is on by default
  ASSERT_TRUE(window.started());
  EXPECT_TRUE(window.wait_for([&] { return runs(p) == 1; }));
  // The failure shows in the Settings tab's updates section.
  ASSERT_TRUE(window.click_settled("Settings"));
  EXPECT_TRUE(window.wait_for_widget("Status: Checking latest GitHub release...")) << describe(window.widget_map());
  answer(p, 1);
  ASSERT_TRUE(window.wait_for_widget("Status: GitHub release check failed (HTTP/curl status exit code: 22)."))
      << describe(window.widget_map());
  // Opening the window after a failure asks again at once.
  ASSERT_TRUE(window.click("Update"));
  ASSERT_TRUE(window.wait_for_widget("Checking GitHub for the latest release...")) << describe(window.widget_map());
  EXPECT_TRUE(window.wait_for([&] { return runs(p) == 2; }));
  answer(p, 2);
  ASSERT_TRUE(window.wait_for_widget(
      "Could not check GitHub: GitHub release check failed (HTTP/curl status exit code: 22)."))
      << describe(window.widget_map());
  window.close();
  EXPECT_TRUE(window.wait_exit());
}

}  // namespace
}  // namespace tovrik::testing
