// The Servers tab as a player meets it: the launcher, started with two
// stand-in relays in its profile, lists their servers; the chips and the
// search narrow the table, and the status strip shows how each relay answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/server_listing.h"

namespace tovrik::testing {
namespace {

constexpr std::uint16_t kDedicated = tvrl::kListingDedicated;
constexpr std::uint16_t kPassword = tvrl::kListingPassword;
constexpr std::uint16_t kLua = tvrl::kListingLuaResources;

// The rows the table draws now, top to bottom.
std::vector<std::string> rows_of(const WidgetMap& map) {
  std::vector<std::string> out;
  for (const auto& [key, rect] : map.widgets)
    if (key.rfind("row:", 0) == 0) out.push_back(key.substr(4));
  return out;
}

TEST(ServersTab, RowsFromTwoRelaysNarrowedByChipsAndSearch) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  // One relay answers the ping and lists three servers over two pages; the
  // other lists a lobby without answering the ping.
  RelayScript first;
  first.pong = RelayScript::PongWay::AtOnce;
  first.pages = {{0, 2,
                  {server_listing({.id = 0xA1, .name = "Alpha Freeroam", .flags = kDedicated | kLua, .players = 12,
                                   .max_players = 32, .region = tvrl::kRegionEuCentral, .tags = "freeroam, economy"}),
                   server_listing({.id = 0xB2, .name = "Bravo Racing", .flags = kDedicated | kPassword, .players = 4,
                                   .max_players = 16, .region = tvrl::kRegionEuCentral, .tags = "racing"})},
                  {}, false},
                 {1,
                  2,
                  {server_listing({.id = 0xC3, .name = "Charlie Full House", .flags = kDedicated, .players = 8,
                                   .max_players = 8, .region = tvrl::kRegionEuCentral, .tags = "roleplay"})},
                  {},
                  false}};
  RelayScript second;
  wire::RoomCode code{'Q', 'X', '7', 'K', '2', 'M'};
  second.lobbies = std::vector<tvrl::LobbyRecord>{{code, 2, 8, 0, "Delta Night Drive", "Ann"}};
  FakeRelay listed(first), lobbies(second);

  LauncherWindowOptions options;
  options.profile_json = R"({"display_name": "Tester", "custom_relays": [")" + listed.address() + R"(", ")" +
                         lobbies.address() + R"("]})";
  LauncherWindow window(options);
  ASSERT_TRUE(window.started());
  const std::string lobby_id = "room:" + lobbies.address() + ":QX7-K2M";
  ASSERT_TRUE(window.wait_for([&] {
    auto map = window.widget_map();
    return map && rows_of(*map).size() == 4;
  }, 10s));

  auto map = window.widget_map();
  // Dedicated servers first, more players first; the lobby last.
  EXPECT_EQ(rows_of(*map), (std::vector<std::string>{"ded:00000000000000a1", "ded:00000000000000c3",
                                                     "ded:00000000000000b2", lobby_id}));
  EXPECT_TRUE(map->has("All (4)"));
  EXPECT_TRUE(map->has("Has space (3)"));
  EXPECT_TRUE(map->has("No password (3)"));
  EXPECT_TRUE(map->has("Dedicated (3)"));
  EXPECT_TRUE(map->has("Refresh"));
  // The strip: the built-in relays answered nothing, the first custom relay
  // its ping, the second only its lobby list.
  EXPECT_TRUE(map->has("US-West  --"));
  EXPECT_TRUE(map->has("SA-East  --"));
  EXPECT_TRUE(map->find_prefix("Custom 1  ")) << "a ping in ms";
  EXPECT_FALSE(map->has("Custom 1  --"));
  EXPECT_TRUE(map->has("Custom 2  online"));
  EXPECT_TRUE(map->has("4 servers up"));
  EXPECT_TRUE(map->has("26 players online"));
  EXPECT_TRUE(map->has("password"));
  EXPECT_TRUE(map->has("Lua"));

  if (const char* shot = std::getenv("TOVRIK_SERVERS_TAB_SCREENSHOT")) window.save_screenshot(shot);

  auto rows_become = [&](std::vector<std::string> expected) {
    return window.wait_for([&] {
      auto now = window.widget_map();
      return now && rows_of(*now) == expected;
    });
  };
  ASSERT_TRUE(window.click("Dedicated (3)"));
  EXPECT_TRUE(rows_become({"ded:00000000000000a1", "ded:00000000000000c3", "ded:00000000000000b2"}));
  ASSERT_TRUE(window.click("Has space (3)"));
  EXPECT_TRUE(rows_become({"ded:00000000000000a1", "ded:00000000000000b2", lobby_id}));
  ASSERT_TRUE(window.click("No password (3)"));
  EXPECT_TRUE(rows_become({"ded:00000000000000a1", "ded:00000000000000c3", lobby_id}));

  // The search looks at names, regions and tags, letters in any case; the
  // chips' counts stay those of the whole list.
  ASSERT_TRUE(window.click("All (4)"));
  ASSERT_TRUE(window.click("search"));
  window.type_text("ROLEplay");
  EXPECT_TRUE(rows_become({"ded:00000000000000c3"}));
  ASSERT_TRUE(window.click("Clear"));
  EXPECT_TRUE(rows_become({"ded:00000000000000a1", "ded:00000000000000c3", "ded:00000000000000b2", lobby_id}));
  ASSERT_TRUE(window.click("search"));
  window.type_text("night");
  EXPECT_TRUE(rows_become({lobby_id}));
  ASSERT_TRUE(window.click("Clear"));
  ASSERT_TRUE(window.click("search"));
  window.type_text("no such server");
  EXPECT_TRUE(window.wait_for_widget("No servers match your filter"));
  map = window.widget_map();
  EXPECT_TRUE(map->has("All (4)"));

  // A click on a row selects it; Refresh asks the relays again.
  ASSERT_TRUE(window.click("Clear"));
  ASSERT_TRUE(window.wait_for_widget("row:" + lobby_id));
  // The first row is selected by itself; a click moves the highlight.
  auto fill_of = [&](const std::string& id) {
    auto view = window.still_screenshot();
    auto rect = view ? view->second.find("row:" + id) : std::nullopt;
    return rect ? view->first.rgb_at(rect->x0 + 4, rect->centre_y()) : 0u;
  };
  EXPECT_EQ(fill_of("ded:00000000000000a1"), 0x132a31u);
  EXPECT_EQ(fill_of(lobby_id), 0x1b222cu);
  ASSERT_TRUE(window.click("row:" + lobby_id));
  EXPECT_TRUE(window.wait_for([&] { return fill_of(lobby_id) == 0x132a31u; }));
  EXPECT_EQ(fill_of("ded:00000000000000a1"), 0x1b222cu);
  const std::size_t before = listed.arrivals().size();
  ASSERT_TRUE(window.click("Refresh"));
  EXPECT_TRUE(window.wait_for_widget("Syncing..."));
  EXPECT_TRUE(window.wait_for([&] { return listed.arrivals().size() > before; }));
  EXPECT_TRUE(window.wait_for_widget("Refresh"));
  EXPECT_TRUE(window.widget_map()->has("row:" + lobby_id));

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

}  // namespace
}  // namespace tovrik::testing
