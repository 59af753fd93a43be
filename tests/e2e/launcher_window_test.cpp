// The launcher's window as a player meets it: it opens with the Servers
// tab, the header's tab buttons switch the body, the palette shows in the
// header, the status strip and the page, the widgets' states in the theme's
// colours, and closing the window ends the program with code 0 and leaves
// nothing behind but the profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

TEST(LauncherWindow, TabsSwitchTheBodyAndClosingLeavesNoFile) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  LauncherWindow window;
  // No relay answers here (the built-in ones are out of reach): the empty
  // list says so, not that a filter hides the servers.
  ASSERT_TRUE(window.wait_for_widget("No master relay answered", 10s));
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
    return now && !now->has("+ Host Server") && !now->has("No master relay answered");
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
  EXPECT_TRUE(fs::is_regular_file(window.profile_path())) << "the fresh profile, written at start";
  EXPECT_FALSE(fs::exists(window.work_dir() / "imgui.ini"));
  EXPECT_TRUE(fs::is_empty(window.work_dir()));
}

// Every channel of the pixel within `tolerance` of the colour.
bool near(std::uint32_t pixel, std::uint32_t colour, int tolerance = 6) {
  for (int shift : {16, 8, 0}) {
    const int a = int((pixel >> shift) & 0xff), b = int((colour >> shift) & 0xff);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

std::string hex(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", colour);
  return text;
}

// The header's gaps and the widget states of the launcher's theme: a
// button under the pointer and a pressed one take the hovered and pressed
// colours, a text field keeps its dark interior with a state outline, and a
// tooltip has the floating windows' outline.
TEST(LauncherWindow, HeaderGapsAndWidgetStatesFollowTheTheme) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  LauncherWindow window({.profile_json = R"({"auto_check_updates": false})"});
  ASSERT_TRUE(window.wait_for_widget("No master relay answered", 10s));
  auto map = *window.widget_map();
  auto logo = map.find("logo"), wordmark = map.find("TOVRIK ONLINE"), badge = map.find("v4.3.1"),
       first_tab = map.find("Servers");
  ASSERT_TRUE(logo && wordmark && badge && first_tab);
  EXPECT_NEAR(wordmark->x0 - logo->x1, 4, 1) << "logo to wordmark";
  EXPECT_NEAR(first_tab->x0 - badge->x1, 18, 1) << "version badge to the first tab";

  auto refresh = map.find("Refresh");
  ASSERT_TRUE(refresh);
  const int x = refresh->x0 + 6, y = refresh->centre_y();
  auto pixels = [&](int px, int py) { return window.screenshot().rgb_at(px, py); };
  EXPECT_TRUE(near(pixels(x, y), 0x1b222c)) << hex(pixels(x, y)) << " at rest";

  window.move_pointer(refresh->centre_x(), refresh->centre_y());
  EXPECT_TRUE(window.wait_for([&] { return near(pixels(x, y), 0x222b37); })) << hex(pixels(x, y)) << " hovered";
  EXPECT_TRUE(near(pixels(refresh->centre_x(), refresh->y0 - 1), 0x14c8bf))
      << hex(pixels(refresh->centre_x(), refresh->y0 - 1)) << " hovered outline, a point outside";
  window.save_screenshot_if_asked("theme-hovered.png");
  window.press_pointer();
  EXPECT_TRUE(window.wait_for([&] { return near(pixels(x, y), 0x112e32); })) << hex(pixels(x, y)) << " pressed";
  EXPECT_TRUE(near(pixels(refresh->centre_x(), refresh->y0 - 1), 0x24e5dc))
      << hex(pixels(refresh->centre_x(), refresh->y0 - 1)) << " pressed outline";
  window.move_pointer(5, 790);  // let go away from the button
  window.release_pointer();

  auto search = map.find("search");
  ASSERT_TRUE(search);
  const int sx = search->x1 - 8, sy = search->centre_y();
  window.move_pointer(sx, sy);
  EXPECT_TRUE(window.wait_for([&] { return near(pixels(search->centre_x(), search->y0 - 1), 0x14c8bf); }))
      << hex(pixels(search->centre_x(), search->y0 - 1)) << " text field outline under the pointer";
  EXPECT_TRUE(near(pixels(sx, sy), 0x0b0f15)) << hex(pixels(sx, sy)) << " text field interior under the pointer";

  auto send = map.find("Send to Game");
  ASSERT_TRUE(send);
  window.move_pointer(send->centre_x(), send->centre_y());
  const std::string tip = "tooltip: Joins inside an already-running game without launching a second window.";
  std::optional<WidgetRect> tooltip;
  ASSERT_TRUE(window.wait_for([&] {
    auto now = window.widget_map();
    tooltip = now ? now->find(tip) : std::nullopt;
    return tooltip && tooltip->x1 - tooltip->x0 > 50 && near(pixels(tooltip->centre_x(), tooltip->y0), 0x3c3c3c);
  })) << (tooltip ? hex(pixels(tooltip->centre_x(), tooltip->y0)) : std::string("no tooltip"));
  EXPECT_TRUE(near(pixels(tooltip->centre_x(), tooltip->centre_y() + 1), 0x161b22, 40));
  window.save_screenshot_if_asked("theme-tooltip.png");

  window.close();
  EXPECT_TRUE(window.wait_exit());
}

}  // namespace
}  // namespace tovrik::testing
