// The window at its smallest size (960x640) with what relays can send at
// its longest: long server names, versions, addresses and tags, and more
// relays than the status strip has room for. Nothing is cut off or drawn
// over something else: the server column gives way, texts end in an
// ellipsis, and the relay badges that do not fit are counted in a "+N".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/server_listing.h"
#include "tests/support/unit/standin_programs.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMinWidth = 960;
constexpr int kMinHeight = 640;

tvrl::ServerListing long_listing(std::uint64_t id, std::string name, std::uint16_t flags) {
  return server_listing({.id = id,
                         .name = std::move(name),
                         .description = "A description that is long enough to wrap over more than one line of the "
                                        "join panel.",
                         .flags = flags,
                         .players = 31,
                         .max_players = 64,
                         .region = tvrl::kRegionEuCentral,
                         .tags = "averyveryverylongtagthatneverends, roleplay",
                         .addr = "203.0.113.254:" + std::to_string(27000 + id),
                         .version = "4.3.1-beta.77-rc"});  // as long as a listing's version may be
}

std::vector<WidgetRect> all_of(const WidgetMap& map, std::string_view key) {
  std::vector<WidgetRect> out;
  for (const auto& [name, rect] : map.widgets)
    if (name == key) out.push_back(rect);
  return out;
}

bool overlap(const WidgetRect& a, const WidgetRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

class LauncherLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
    programs_.add("curl", "printf '{\"tag_name\":\"v9.9.9-%020000d\"}' 7");
    RelayScript listed;
    listed.pong = RelayScript::PongWay::AtOnce;
    listed.pages = {{0, 1,
                     {long_listing(0xA1, std::string(40, 'W'), tvrl::kListingDedicated | tvrl::kListingLuaResources |
                                                                   tvrl::kListingPassword),
                      long_listing(0xB2, "Bravo Coast Roleplay Economy Garage 24/7", tvrl::kListingDedicated)},
                     {},
                     false}};
    relays_.push_back(std::make_unique<FakeRelay>(listed));
    RelayScript answering;
    answering.pong = RelayScript::PongWay::AtOnce;
    for (int i = 0; i < 7; ++i) relays_.push_back(std::make_unique<FakeRelay>(answering));
    std::string list;
    for (const auto& relay : relays_) list += (list.empty() ? "\"" : ", \"") + relay->address() + "\"";
    LauncherWindowOptions options;
    options.profile_json = R"({"display_name": "WWWWWWWWWWWWWWWWWWWWWWWW", "auto_check_updates": false,)"
                           R"( "custom_relays": [)" + list + "]}";
    window_ = std::make_unique<LauncherWindow>(options);
    ASSERT_TRUE(window_->started());
    ASSERT_TRUE(window_->resize(kMinWidth, kMinHeight));
    ASSERT_TRUE(window_->wait_for([&] {
      auto map = window_->widget_map();
      return map && map->has("row:ded:00000000000000b2") && !map->has("Custom 1  --");
    }, 15s)) << describe(window_->widget_map());
  }

  // A release check answers with a tag of 20,000 characters.
  StandinPrograms programs_;
  std::vector<std::unique_ptr<FakeRelay>> relays_;
  std::unique_ptr<LauncherWindow> window_;
};

TEST_F(LauncherLayout, ServersTabAtTheSmallestSize) {
  ASSERT_TRUE(window_->wait_until_still(300ms, 10s));
  const auto map = *window_->widget_map();
  window_->save_screenshot_if_asked("layout-servers-960x640.png");
  EXPECT_EQ(map.width, kMinWidth);

  // The header's items stay apart, left to right.
  std::vector<WidgetRect> header;
  for (const char* key : {"logo", "TOVRIK ONLINE", "v4.3.1", "Servers", "Friends", "Profile", "Characters", "Host",
                          "Settings", "+ Host Server", "Update"}) {
    auto rect = map.find(key);
    ASSERT_TRUE(rect) << key << describe(map);
    if (!header.empty()) {
      EXPECT_LT(header.back().x1, rect->x0) << key << describe(map);
    }
    header.push_back(*rect);
  }
  EXPECT_LE(header.back().x1, kMinWidth - 18);

  // The status strip: the relay badges that fit, after the labels, apart
  // from each other, and a "+N" counting the others.
  auto labels = map.find("62 players online");
  ASSERT_TRUE(labels) << describe(map);
  std::vector<WidgetRect> badges;
  int relays_shown = 0;
  int more = 0;
  for (const auto& [key, rect] : map.widgets) {
    if (rect.y0 > labels->y1 + 10 || rect.y1 < labels->y0 - 10) continue;
    const bool relay = key.find("  ") != std::string::npos && key.rfind("Signed in", 0) != 0;
    if (key.size() > 1 && key[0] == '+' && key.find_first_not_of("0123456789", 1) == std::string::npos) {
      more = std::stoi(key.substr(1));
    } else if (!relay) {
      continue;
    } else {
      ++relays_shown;
    }
    EXPECT_GE(rect.x0, labels->x1) << key << describe(map);
    for (const auto& other : badges) EXPECT_FALSE(overlap(other, rect)) << key << describe(map);
    badges.push_back(rect);
  }
  EXPECT_GT(relays_shown, 0) << describe(map);
  EXPECT_EQ(relays_shown + more, 3 + 8) << describe(map);

  auto table = map.find("server_table");
  ASSERT_TRUE(table) << describe(map);
  for (const char* id : {"row:ded:00000000000000a1", "row:ded:00000000000000b2"}) {
    auto row = map.find(id);
    ASSERT_TRUE(row) << describe(map);
    // The row and everything in it stay inside the table's card, clear of
    // its scroll bar.
    EXPECT_LE(row->x1, table->x1 - 10 - 8) << id << describe(map);
  }
  const auto joins = all_of(map, "Join##join");
  ASSERT_EQ(joins.size(), 2u) << describe(map);
  for (const auto& join : joins) EXPECT_LE(join.x1, table->x1 - 10 - 8 - 10) << describe(map);

  // Texts from the relays end before the next column (cut with an ellipsis).
  const auto players = all_of(map, "31 / 64");
  ASSERT_EQ(players.size(), 2u) << describe(map);
  for (const std::string& name : {std::string(40, 'W'), std::string("Bravo Coast Roleplay Economy Garage 24/7")}) {
    auto rect = map.find(name);
    ASSERT_TRUE(rect) << name << describe(map);
    EXPECT_LE(rect->x1, players[0].x0 - 10 + 1) << name << describe(map);
  }
  const auto versions = all_of(map, "v4.3.1-beta.77-rc");
  ASSERT_EQ(versions.size(), 2u) << describe(map);
  for (const auto& version : versions) EXPECT_LE(version.x1, joins[0].x0) << describe(map);
  // The badges left out of a row are counted.
  EXPECT_TRUE(map.has("+1")) << describe(map);

  // The join panel's texts stay inside its card, whose inner right edge is
  // where its "+ Save" button ends.
  auto save = map.find("+ Save");
  ASSERT_TRUE(save) << describe(map);
  for (const auto& [key, rect] : map.widgets) {
    if (rect.x0 < save->x0 - 400 || rect.y0 < save->y0 || key.rfind("row:", 0) == 0) continue;
    if (rect.x0 < table->x1) continue;  // the table's own
    EXPECT_LE(rect.x1, save->x1 + 1) << key << describe(map);
  }
  auto panel_title = std::find_if(map.widgets.begin(), map.widgets.end(), [&](const auto& w) {
    return w.first == "Bravo Coast Roleplay Economy Garage 24/7" && w.second.x0 > table->x1;
  });
  ASSERT_NE(panel_title, map.widgets.end()) << describe(map);
  EXPECT_LE(panel_title->second.x1, save->x0 - 8 + 1) << describe(map);

  // A long status message wraps inside the window.
  window_->click_at(joins[1].centre_x(), joins[1].centre_y());
  const std::string refusal = "status: " + std::string(40, 'W') + " requires a password \u2014 enter it in the detail panel.";
  auto toast = window_->wait_for_widget(refusal);
  ASSERT_TRUE(toast) << describe(window_->widget_map());
  EXPECT_GE(toast->x0, 18);
  EXPECT_LE(toast->x1, kMinWidth - 18);
  window_->save_screenshot_if_asked("layout-status-960x640.png");
}

// A release tag of any length is cut where it is drawn: the Launcher
// Updates window keeps its buttons, and the Settings line stays one line.
TEST_F(LauncherLayout, ALongReleaseTagIsCutWhereItIsDrawn) {
  ASSERT_TRUE(window_->click_settled("Update"));
  const std::string tag = "v9.9.9-" + std::string(19999, '0') + "7";
  std::optional<std::string> line;
  ASSERT_TRUE(window_->wait_for([&] {
    auto map = window_->widget_map();
    if (!map) return false;
    for (const auto& [key, rect] : map->widgets) {
      if (key.find(tag) != std::string::npos) line = key;
    }
    return line.has_value();
  }, 10s)) << describe(window_->widget_map());
  ASSERT_TRUE(window_->wait_until_still(300ms, 10s));
  auto map = *window_->widget_map();
  window_->save_screenshot_if_asked("layout-updates-long-tag.png");
  // The window: 430 x 210, in the middle.
  const int left = (kMinWidth - 430) / 2, right = left + 430, top = (kMinHeight - 210) / 2, bottom = top + 210;
  for (const char* key : {"Update Now", "Check Again##check_again", "Cancel##updates_window", line->c_str()}) {
    auto rect = map.find(key);
    ASSERT_TRUE(rect) << key << describe(map);
    EXPECT_GE(rect->x0, left) << key;
    EXPECT_LE(rect->x1, right) << key;
    EXPECT_GE(rect->y0, top) << key;
    EXPECT_LE(rect->y1, bottom) << key;
  }
  EXPECT_LT(map.find(line->c_str())->y1 - map.find(line->c_str())->y0, 30) << "one line";

  ASSERT_TRUE(window_->click("Cancel##updates_window"));
  ASSERT_TRUE(window_->click_settled("Settings"));
  window_->move_pointer(kMinWidth / 2, kMinHeight / 2);
  window_->wheel(20);  // the updates card is under the relays
  ASSERT_TRUE(window_->wait_for([&] {
    auto now = window_->widget_map();
    if (!now) return false;
    for (const auto& [key, rect] : now->widgets) {
      if (key.rfind("Status: ", 0) == 0 && key.find(tag) != std::string::npos) {
        return rect.y1 - rect.y0 < 30 && rect.x1 <= kMinWidth - 18;
      }
    }
    return false;
  })) << describe(window_->widget_map());
}

TEST_F(LauncherLayout, OtherTabsAtTheSmallestSize) {
  for (const char* tab : {"Friends", "Profile", "Characters", "Host", "Settings"}) {
    ASSERT_TRUE(window_->click_settled(tab));
    ASSERT_TRUE(window_->wait_until_still(300ms, 10s));
    window_->save_screenshot_if_asked(std::string("layout-") + tab + "-960x640.png");
  }
}

}  // namespace
}  // namespace tovrik::testing
