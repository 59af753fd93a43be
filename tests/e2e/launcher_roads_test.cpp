// The launcher as a whole, everything real but the game and the master
// relays: a real tovrik-server lists itself at a stand-in relay, the launcher
// in a real window shows it, and Join hands the game what it needs to be
// admitted; a server hosted from the Host tab lists itself the same way,
// answers its console and stops cleanly when the window closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "platform/udp.h"
#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/join_folders.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/server_listing.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUid = "5f0c2a9e7d31b4868e2f1a0c9b7d6e53";

// A server listed by a second relay that sorts above ours (more players), so
// ours is not the row selected by itself.
tvrl::ServerListing busier_server() {
  return server_listing({.id = 0x77, .name = "Busier Elsewhere", .flags = tvrl::kListingDedicated, .players = 9,
                         .max_players = 32, .region = tvrl::kRegionEuCentral, .addr = "127.0.0.1:9"});
}

std::string row_key(std::uint64_t server_id) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(server_id));
  return std::string("row:ded:") + hex;
}

TEST(PlayerRoad, AServerListedAtARelayIsJoinedWithTheProfilesIdentity) {
  // The launcher also asks the three built-in relays; that must not leave
  // the machine.
  if (!loopback_only()) GTEST_SKIP() << "needs the loopback-only test namespace";

  RelayScript listing_script;
  listing_script.pong = RelayScript::PongWay::AtOnce;
  listing_script.list_heartbeats = true;
  FakeRelay relay(listing_script);
  RelayScript other_script;
  other_script.pong = RelayScript::PongWay::AtOnce;
  other_script.pages.push_back({0, 1, {busier_server()}});
  FakeRelay other_relay(other_script);

  TestServer server({.toml = {{"master_relays", "[\"" + relay.address() + "\"]"},
                              {"name", "\"Harbour Freeroam\""},
                              {"max_players", "16"},
                              {"heartbeat_secs", "3"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto heartbeat = relay.wait_heartbeat(1, 5s);
  ASSERT_TRUE(heartbeat) << "the server did not list itself";

  JoinFolders folders("tovrik-road", "road");
  const fs::path& record = folders.record;

  json profile = {
      {"display_name", "Walker"},
      {"player_uid", kUid},
      {"runner_exe_path", folders.runner.string()},
      {"install_mode", "dxgi_dll"},
      {"custom_relays", json::array({other_relay.address(), relay.address()})},
      {"auto_check_updates", false},
  };
  LauncherWindowOptions options;
  options.program = folders.launcher.string();
  options.profile_json = profile.dump(2);
  LauncherWindow window(options);
  ASSERT_TRUE(window.started());

  // The server's row appears below the busier one; a click selects it.
  const std::string ours = row_key(heartbeat->server_id);
  ASSERT_TRUE(window.wait_for_widget(ours, 20s)) << "the server's row did not appear";
  ASSERT_TRUE(window.wait_for_widget(row_key(0x77)));
  EXPECT_TRUE(window.wait_for_widget("Join Busier Elsewhere")) << "the first row is selected by itself";
  ASSERT_TRUE(window.click(ours));
  ASSERT_TRUE(window.wait_for_widget("Join Harbour Freeroam")) << "the click did not select the row";

  // Join stages the module and starts the runner, which finds its join file.
  ASSERT_TRUE(window.click("Join Harbour Freeroam"));
  ASSERT_TRUE(window.wait_for([&] { return fs::exists(record / "cwd.txt"); }, 10s)) << "the runner was not started";
  EXPECT_TRUE(window.wait_for_widget("status: Launching into Harbour Freeroam (Staged Online-Only dxgi.dll)."));
  EXPECT_EQ(read_file(folders.game / "dxgi.dll"), folders.module);
  const json joined = json::parse(read_file(record / "auto_join.json"));
  EXPECT_EQ(joined.at("mode"), "dedicated");
  EXPECT_EQ(joined.at("server_name"), "Harbour Freeroam");
  EXPECT_EQ(joined.at("address"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(joined.at("password"), "");
  EXPECT_EQ(joined.at("display_name"), "Walker");
  EXPECT_EQ(joined.at("player_uid"), kUid);
  EXPECT_EQ(joined.at("relay_addr"), relay.address());

  // The game's part, played by the test client: join the address in the
  // file with the identity in it.
  auto address = platform::SocketAddr::parse(joined.at("address").get<std::string>());
  ASSERT_TRUE(address);
  TestClient game_client(address->port());
  auto admitted = game_client.join(joined.at("player_uid").get<std::string>(),
                                   joined.at("display_name").get<std::string>());
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->reply.status, tvsa::kStatusAdmitted);
  EXPECT_EQ(admitted->reply.text, "Connected to Harbour Freeroam");
  server.console("players");
  EXPECT_TRUE(server.process().out().wait_for(
      [](const std::string& line) { return line.find("Walker") != std::string::npos &&
                                           line.find(kUid) != std::string::npos; },
      5s))
      << "the server does not list the player";

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

TEST(HostRoad, AHostedServerIsListedAnswersItsConsoleAndStopsWithTheWindow) {
  if (!loopback_only()) GTEST_SKIP() << "needs the loopback-only test namespace";

  RelayScript script;
  script.pong = RelayScript::PongWay::AtOnce;
  script.list_heartbeats = true;
  FakeRelay relay(script);
  HostFolder folder;
  launcher::HostServerConfig host = folder.server_config();
  host.name = "Garage Nights";
  host.register_master_list = true;
  host.master_relays = {relay.address()};
  auto host_json = launcher::host_config_to_json(host);
  ASSERT_TRUE(host_json.ok());
  json profile = {{"display_name", "Host"}, {"custom_relays", json::array({relay.address()})},
                  {"auto_check_updates", false}};
  profile["host_config"] = json::parse(host_json->dump());
  LauncherWindowOptions options;
  options.profile_json = profile.dump(2);
  LauncherWindow window(options);
  ASSERT_TRUE(window.started());

  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(window.wait_for_key_prefix("host_console_line [tovrik-server] v", 10s)) << "no banner";
  auto heartbeat = relay.wait_heartbeat(1, 5s);
  ASSERT_TRUE(heartbeat) << "the hosted server did not list itself";
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  // A command typed into the tab's console is answered by the server.
  ASSERT_TRUE(window.click_settled("host_console_input"));
  window.type_text("status");
  window.press_key("Return");
  EXPECT_TRUE(window.wait_for_key_prefix("host_console_line [status] 'Garage Nights' addr=127.0.0.1:", 10s))
      << "no answer to status";

  // The launcher's own list shows it after a refresh.
  ASSERT_TRUE(window.click_settled("Servers"));
  ASSERT_TRUE(window.click_settled("Refresh"));
  EXPECT_TRUE(window.wait_for_widget(row_key(heartbeat->server_id), 10s)) << "the hosted server is not listed";

  // Closing the window stops the server the way the console's stop does:
  // it takes itself off the relay's list and ends.
  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  EXPECT_TRUE(relay.wait_unregister(5s)) << "the server was not stopped cleanly";
  EXPECT_FALSE(process_exists(servers.front()));
}

}  // namespace
}  // namespace tovrik::testing
