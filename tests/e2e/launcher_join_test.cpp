// End to end: the real launcher in a real window lists two servers served by
// a stand-in master relay; the player picks one, types its password and
// presses Join, which stages the module from beside the launcher, writes the
// join file and starts a stand-in runner that records how it was started.
// Send to Game afterwards only rewrites the join file, and a selection that
// moves by itself does not carry the typed password to another server, not
// even while the password field is being edited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/e2e/join_folders.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/server_listing.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUid = "0123456789abcdef0123456789abcdef";

tvrl::ServerListing listing(std::uint64_t id, std::uint16_t flags, std::string name, std::string addr) {
  return server_listing({.id = id, .name = std::move(name), .flags = flags, .players = 3, .tags = "roleplay, economy",
                         .addr = std::move(addr)});
}

// The launcher copy beside the module, started on `profile`.
std::unique_ptr<LauncherWindow> start_launcher(const JoinFolders& folders, const json& profile) {
  LauncherWindowOptions options;
  options.program = folders.launcher.string();
  options.profile_json = profile.dump(2);
  return std::make_unique<LauncherWindow>(options);
}

bool status_shown(LauncherWindow& window, const std::string& text) {
  return window.wait_for_widget("status: " + text, std::chrono::seconds(5)).has_value();
}

ino_t inode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The join file's bytes for the given fields, as the launcher writes them.
std::string join_file(const std::string& mode, const std::string& name, const std::string& address,
                      const std::string& room_code, const std::string& password, const std::string& relay,
                      std::uint64_t created) {
  return "{\n  \"schema\": 1,\n  \"mode\": \"" + mode + "\",\n  \"server_name\": \"" + name +
         "\",\n  \"address\": \"" + address + "\",\n  \"room_code\": \"" + room_code +
         "\",\n  \"password\": \"" + password + "\",\n  \"display_name\": \"Walker\",\n  \"player_uid\": \"" +
         kUid + "\",\n  \"character_model_hash\": \"0x2D7030F3\",\n  \"relay_addr\": \"" + relay +
         "\",\n  \"created_unix\": " + std::to_string(created) + "\n}";
}

TEST(JoinEndToEnd, JoinStagesAndStartsTheRunnerSendToGameOnlyRewritesTheJoinFile) {
  // The launcher also asks the three built-in relays; that must not leave
  // the machine.
  if (!loopback_only()) GTEST_SKIP() << "needs the loopback-only test namespace";

  JoinFolders folders("tovrik-join-e2e", "end to end");
  const fs::path& game = folders.game;
  const fs::path& record = folders.record;

  RelayScript script;
  script.pong = RelayScript::PongWay::AtOnce;
  script.pages.push_back({0, 1,
                          {listing(1, 1 | 128, "Alpha Freeroam", "127.0.0.1:27031"),
                           listing(2, 1 | 64 | 128 | 256, "Night Shift", "127.0.0.1:27032")}});
  FakeRelay relay(script);

  json profile = {
      {"display_name", "Walker"},
      {"player_uid", kUid},
      {"characters", json::array({{{"id", "c1"}, {"name", "Racer"}, {"model_hash", " 0x2D7030F3 "}, {"notes", ""}}})},
      {"selected_character_id", "c1"},
      {"runner_exe_path", (game / "Game.exe").string()},
      {"runner_launch_args", "-windowed  \"two words\""},
      {"install_mode", "dxgi_dll"},
      {"custom_relays", json::array({relay.address()})},
      {"auto_check_updates", false},
  };
  const auto started = start_launcher(folders, profile);
  LauncherWindow& window = *started;
  ASSERT_TRUE(window.started());

  // Pick the password-protected server; Join without its password stops.
  ASSERT_TRUE(window.wait_for_widget("row:ded:0000000000000002", std::chrono::seconds(20)));
  ASSERT_TRUE(window.click("row:ded:0000000000000002"));
  ASSERT_TRUE(window.wait_for_widget("join_password"));
  ASSERT_TRUE(window.click("Join Night Shift"));
  EXPECT_TRUE(status_shown(window, "Night Shift requires a password \u2014 enter it in the detail panel."));
  EXPECT_FALSE(fs::exists(game / "dxgi.dll"));

  ASSERT_TRUE(window.click("join_password"));
  window.type_text("s3cret");
  ASSERT_TRUE(window.click("Join Night Shift"));
  ASSERT_TRUE(window.wait_for([&] { return fs::exists(record / "cwd.txt"); }, std::chrono::seconds(10)))
      << "the runner was not started";
  EXPECT_TRUE(status_shown(window, "Launching into Night Shift (Staged Online-Only dxgi.dll)."));
  window.save_screenshot_if_asked("join_panel.png");

  EXPECT_EQ(read_file(record / "args.txt"), "-windowed\ntwo words\n");
  EXPECT_EQ(read_file(record / "cwd.txt"), fs::canonical(game).string() + "\n");
  EXPECT_EQ(read_file(game / "dxgi.dll"), own_module("end to end"));
  const fs::path join_path = game / "tovrikStuff/auto_join.json";
  const std::string joined = read_file(record / "auto_join.json");
  const auto created = json::parse(joined).at("created_unix").get<std::uint64_t>();
  EXPECT_EQ(joined, join_file("dedicated", "Night Shift", "127.0.0.1:27032", "", "s3cret", relay.address(), created));
  struct stat st{};
  ASSERT_EQ(::stat(join_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A search that hides the selected server moves the selection by itself;
  // the password typed for Night Shift stays behind. Send to Game rewrites
  // the join file only: no copy, no second runner.
  fs::remove(record / "cwd.txt");
  const ino_t staged = inode_of(game / "dxgi.dll");
  ASSERT_TRUE(window.click("search"));
  window.type_text("alpha");
  ASSERT_TRUE(window.wait_for_widget("Join Alpha Freeroam"));
  ASSERT_TRUE(window.click("Join Running Game (No New Window)"));
  EXPECT_TRUE(
      status_shown(window, "Sent join request for Alpha Freeroam to your running game (connects within ~1s)."));
  const std::string sent = read_file(join_path);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent, join_file("dedicated", "Alpha Freeroam", "127.0.0.1:27031", "", "", relay.address(),
                            json::parse(sent).at("created_unix").get<std::uint64_t>()));

  // The direct-connect box joins a typed room code the same way.
  ASSERT_TRUE(window.click("direct_address"));
  window.type_text("qx7 k2m");
  ASSERT_TRUE(window.click("Send to Game"));
  EXPECT_TRUE(
      status_shown(window, "Sent join request for Room QX7-K2M to your running game (connects within ~1s)."));
  const std::string direct = read_file(join_path);
  EXPECT_EQ(direct, join_file("room_code", "Room QX7-K2M", "", "QX7-K2M", "", "",
                              json::parse(direct).at("created_unix").get<std::uint64_t>()));

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record / "cwd.txt"));
  EXPECT_EQ(inode_of(game / "dxgi.dll"), staged);

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

// A password typed for one server never goes to another, even when a refresh
// moves the selection while the password field has the focus: the toolkit
// keeps the text of the field being edited, and the next keystroke must not
// bring the old server's password back under the new one. Enter in the
// password field joins, and Enter in the direct-connect field connects.
TEST(JoinEndToEnd, APasswordNeverFollowsTheSelectionAndEnterJoins) {
  if (!loopback_only()) GTEST_SKIP() << "needs the loopback-only test namespace";
  JoinFolders folders("tovrik-join-password", "password");
  const fs::path& record = folders.record;
  const fs::path join_path = folders.game / "tovrikStuff/auto_join.json";

  // Alpha is listed by the first query only, Beta by every query. Alpha's
  // relay answers no ping, so a refresh takes the ping's and the list's
  // whole waits (about two seconds) before it moves the selection.
  RelayScript once;
  once.pages.push_back({0, 1, {listing(1, 1 | 64 | 128, "Alpha Locked", "127.0.0.1:27041")}});
  once.pages.front().listings.front().players = 9;
  RelayScript every;
  every.pong = RelayScript::PongWay::AtOnce;
  every.pages.push_back({0, 1, {listing(2, 1 | 64 | 128, "Beta Locked", "127.0.0.1:27042")}});
  every.pages_every_request = true;
  FakeRelay alpha_relay(once), beta_relay(every);

  json profile = {
      {"display_name", "Walker"},
      {"player_uid", kUid},
      {"runner_exe_path", folders.runner.string()},
      {"custom_relays", json::array({alpha_relay.address(), beta_relay.address()})},
      {"auto_check_updates", false},
  };
  const auto started = start_launcher(folders, profile);
  LauncherWindow& window = *started;
  ASSERT_TRUE(window.started());
  auto password_in_join_file = [&] {
    const std::string bytes = read_file(record / "auto_join.json");
    return bytes.empty() ? std::string("(no join)") : json::parse(bytes).at("password").get<std::string>();
  };
  ASSERT_TRUE(window.wait_for_widget("Join Alpha Locked", std::chrono::seconds(20)));
  ASSERT_TRUE(window.wait_for_widget("row:ded:0000000000000002"));
  ASSERT_TRUE(window.wait_for_widget("Refresh"));

  ASSERT_TRUE(window.click("Refresh"));
  ASSERT_TRUE(window.wait_for_widget("Syncing..."));
  ASSERT_TRUE(window.click("join_password"));
  window.type_text("abc");
  // Typed into Alpha's field while the query still runs (the window shows it).
  ASSERT_TRUE(window.widget_map()->has("Syncing...")) << "the relays answered before the password was typed";
  ASSERT_TRUE(window.wait_for_widget("Join Beta Locked", std::chrono::seconds(10)));
  window.type_text("d");
  ASSERT_TRUE(window.click("Join Beta Locked"));
  EXPECT_TRUE(status_shown(window, "Beta Locked requires a password \u2014 enter it in the detail panel."))
      << "Beta's password is " << password_in_join_file();
  EXPECT_FALSE(fs::exists(join_path));

  // Enter in the password field joins.
  ASSERT_TRUE(window.click("join_password"));
  window.type_text("beta-pw");
  window.press_key("Return");
  ASSERT_TRUE(window.wait_for([&] { return fs::exists(record / "cwd.txt"); }, std::chrono::seconds(10)))
      << "Enter did not join";
  EXPECT_EQ(password_in_join_file(), "beta-pw");
  EXPECT_TRUE(status_shown(window, "Launching into Beta Locked (Staged Online-Only dxgi.dll)."));

  // Enter in the direct-connect field connects.
  fs::remove(record / "cwd.txt");
  ASSERT_TRUE(window.click("direct_address"));
  window.type_text("127.0.0.1:27099");
  window.press_key("Return");
  ASSERT_TRUE(window.wait_for([&] { return fs::exists(record / "cwd.txt"); }, std::chrono::seconds(10)))
      << "Enter did not connect";
  EXPECT_EQ(json::parse(read_file(join_path)).at("address"), "127.0.0.1:27099");

  window.close();
  EXPECT_TRUE(window.wait_exit());
}

}  // namespace
}  // namespace tovrik::testing
