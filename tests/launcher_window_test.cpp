// The launcher's window as a player meets it: it opens with the Servers
// tab, the header's tab buttons switch the body, the palette shows in the
// header, the status strip and the page, and closing the window ends the
// program with code 0 and leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/launcher_window.h"
#include "tests/support/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

TEST(LauncherWindow, TabsSwitchTheBodyAndClosingLeavesNoFile) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  LauncherWindow window;
  ASSERT_TRUE(window.wait_for_widget("No servers match your filter"));
  auto map = window.widget_map();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, 1280);
  EXPECT_EQ(map->height, 800);
  for (const char* tab : {"Servers", "Friends", "Profile", "Characters", "Host", "Settings"}) {
    EXPECT_TRUE(map->has(tab)) << tab;
  }
  EXPECT_TRUE(map->has("+ Host Server"));
  EXPECT_TRUE(map->has("Update"));
  // The join panel's placeholder stays inside its card (whose right margin
  // is 14) and the page's margin (18), so the card's right edge shows.
  auto placeholder = map->find("Select a server");
  ASSERT_TRUE(placeholder);
  EXPECT_LE(placeholder->x1 + 14 + 18, map->width);

  WindowImage image = window.screenshot();
  ASSERT_EQ(image.width, 1280);
  EXPECT_EQ(image.rgb_at(900, 8), 0x10151du) << "header";
  EXPECT_EQ(image.rgb_at(700, 66), 0x0d1117u) << "status strip";
  EXPECT_EQ(image.rgb_at(794, 700), 0x0d1117u) << "page, between the server table and the join panel";

  // The Host tab's own button takes the place of "+ Host Server".
  ASSERT_TRUE(window.click("Host"));
  EXPECT_TRUE(window.wait_for([&] {
    auto now = window.widget_map();
    return now && !now->has("+ Host Server") && !now->has("No servers match your filter");
  }));
  ASSERT_TRUE(window.click("Friends"));
  EXPECT_TRUE(window.wait_for([&] {
    auto now = window.widget_map();
    return now && now->has("+ Host Server");
  }));

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status) << "\n" << [&] { std::string all; for (auto& l : window.err().all()) all += l + "\n"; return all; }();
  EXPECT_FALSE(fs::exists(window.profile_path()));
  EXPECT_FALSE(fs::exists(window.work_dir() / "imgui.ini"));
  EXPECT_TRUE(fs::is_empty(window.work_dir()));
}

}  // namespace
}  // namespace tovrik::testing
