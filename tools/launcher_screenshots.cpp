// Makes the README's pictures of the launcher: starts it in a real window on
// a virtual display with a sample profile and three stand-in master relays,
// visits every tab by clicking its button as a player would (on the Host tab
// it starts the real tovrik-server and asks it for its status), and writes
// one PNG per tab, then the capture-demo picture the launcher makes itself.
//
//   launcher_screenshots <folder>
//
// The launcher also asks its built-in relays, so this runs only in the
// loopback-only namespace that scripts/screenshots.sh makes. Everything
// lives under one fixed folder while it runs and the relays and the hosted
// server use fixed loopback addresses, so what the pictures show is the same
// in every run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/profile_writer.h"
#include "launcher/model/records.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/game_folder.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/server_listing.h"

namespace {

using namespace tovrik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The whole tree is deleted at the start and end of each run, so nothing worth keeping may live
// here, and the output folder must lie elsewhere. The path itself is visible in the Profile
// picture.
const fs::path kDemoRoot = "/tmp/tovrik-online-demo";
// Kept apart from the relays' 27019 and the listed servers' 27031 to 27037.
constexpr std::uint16_t kHostPort = 27025;

constexpr std::uint16_t kDedicated = tvrl::kListingDedicated;
constexpr std::uint16_t kLua = tvrl::kListingLuaResources;
constexpr std::uint16_t kPassword = tvrl::kListingPassword;

// A relay whose Pong comes after `ping`, listing `listings` on one page.
testing::RelayScript relay(std::chrono::milliseconds ping, std::vector<tvrl::ServerListing> listings,
                           std::optional<std::vector<tvrl::LobbyRecord>> lobbies = std::nullopt) {
  testing::RelayScript script;
  // The delay on the next line belongs to this late way of answering; the two are set together.
  script.pong = testing::RelayScript::PongWay::Late;
  script.pong_delay = ping;
  // With no listings the script gets no page at all, rather than a page with nothing on it.
  if (!listings.empty()) script.pages.push_back({0, 1, std::move(listings)});
  script.lobbies = std::move(lobbies);
  return script;
}

// Needs at least two relays, because the favourites index relays[0] and relays[1] unchecked.
// Server names and addresses repeat those listed in shoot_window and have to be kept in step by
// hand.
launcher::LauncherProfile sample_profile(const std::vector<std::string>& relays, const fs::path& runner) {
  launcher::LauncherProfile p;
  p.display_name = "NightRider";
  p.player_uid = "7c1e9a04b2d35f68a9e0c4b17d2f3e85";
  p.characters = {{"c-street", "Street Racer", "0x2D7030F3", "Leather jacket, fast car"},
                  {"c-medic", "Harbour Medic", "0x9C9EFFD8", "For roleplay nights"},
                  {"c-pilot", "Desert Pilot", "0xE497BBEF", ""}};
  // Must equal the id of one of the characters above.
  p.selected_character_id = "c-street";
  // The first two friends are on servers the relays list: 27031 on the first, 27032 on the second.
  // The third has an empty server name and address, so the list also shows a friend without a
  // server.
  p.friends = {{"Mara", "3f9a0c2e4b5d6e7f8091a2b3c4d5e6f7", "Coastal Metro Roleplay", "127.0.0.1:27031",
                "Friday heists"},
               {"Duke_77", "a1b2c3d4e5f60718293a4b5c6d7e8f90", "Midnight Drift & Stunt Park", "127.0.0.1:27032",
                ""},
               {"Ivy", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "", "", "Met on the EU relay"}};
  // Each favourite carries the address of the relay that lists it: 27031 comes from relays[0], and
  // the password-flagged 27035 from relays[1].
  p.favorite_servers = {{"Coastal Metro Roleplay", "127.0.0.1:27031", "", relays[0], true, false, "Main server"},
                        {"Crew Night Private Sandbox", "127.0.0.1:27035", "", relays[1], true, true, ""}};
  p.runner_exe_path = runner.string();
  p.runner_launch_args = "-windowed";
  p.install_mode = launcher::InstallMode::DxgiDll;
  p.custom_relays = relays;
  p.auto_check_updates = false;
  launcher::HostServerConfig& host = p.host_config;
  host.name = "NightRider's Garage";
  host.description = "Hosted from the launcher: drift nights and car meets.";
  host.tags = "drift, car-meet, lua";
  host.bind_addr = "127.0.0.1:" + std::to_string(kHostPort);
  host.max_players = 16;
  host.register_master_list = false;
  host.master_relays = {};
  host.db_path = "data/tovrik_server.db";
  host.resources_dir = "resources";
  host.autosave_secs = 60;
  return p;
}

// Returns false so that a caller can report and give up in one statement; main turns that false
// into exit code 1.
bool fail(const std::string& what) {
  std::fprintf(stderr, "launcher_screenshots: %s\n", what.c_str());
  return false;
}

// Clicks a tab's button, waits for `shown` and for the window to come to
// rest with the pointer out of the way, and writes the picture.
bool shoot_tab(testing::LauncherWindow& window, const std::string& tab, const std::string& shown,
               const fs::path& file) {
  if (!window.click(tab)) return fail("no tab button " + tab);
  // This wait has to come before the one for stillness: a window still showing the previous tab
  // could be at rest too, and the wrong tab would be saved.
  if (!window.wait_for_widget(shown, 10s)) return fail(tab + " tab did not show " + shown);
  window.move_pointer(2, 797);
  window.wait_until_still(400ms);
  window.save_screenshot(file);
  std::printf("wrote %s\n", file.c_str());
  return true;
}

// Works in a fixed order: files on disk, relays, the profile that needs the relays' addresses, and
// last the launcher that reads it. The window is declared after the relays, so on every return it
// is destroyed first and the relays outlive it.
bool shoot_window(const fs::path& out) {
  const fs::path launcher_dir = kDemoRoot / "TovrikOnline";
  const fs::path launcher = testing::place_launcher_copy(launcher_dir);
  testing::put_file(launcher_dir / "bins/online/dxgi.dll", testing::own_module("demo"));
  // Creating the link throws if the name already exists, which is one reason main empties the demo
  // folder beforehand.
  fs::create_symlink(testing::server_binary(), launcher_dir / "tovrik-server");
  const fs::path runner = kDemoRoot / "Games/Tovrik/TovrikGame.exe";
  testing::put_file(runner, testing::pe_image(0x80, 0x20b, 2));

  // The three relays share a port and differ in loopback address, and their delays of 34, 88 and
  // 146 ms set them apart by ping.
  testing::FakeRelay west(relay(
      34ms,
      {testing::server_listing({.id = 0xA1, .name = "Coastal Metro Roleplay #1",
                                .description = "24/7 roleplay with an SQLite economy, player garages, custom jobs "
                                               "and Lua-scripted events.",
                                .flags = kDedicated | kLua, .players = 24, .max_players = 32,
                                .region = tvrl::kRegionUsWest, .tags = "roleplay, economy, garages",
                                .addr = "127.0.0.1:27031"}),
       testing::server_listing({.id = 0xA2, .name = "Sunset Boulevard Freeroam",
                                .description = "Relaxed freeroam, no rules beyond respect.", .flags = kDedicated,
                                .players = 11, .max_players = 48, .region = tvrl::kRegionUsWest, .tags = "freeroam",
                                .addr = "127.0.0.1:27033"}),
       testing::server_listing({.id = 0xA3, .name = "Canyon Survival",
                                .description = "Hardcore survival: scarce fuel, permanent deaths.",
                                .flags = kDedicated | kLua, .players = 32, .max_players = 32,
                                .region = tvrl::kRegionUsWest, .tags = "survival, hardcore",
                                .addr = "127.0.0.1:27034"})}),
      "127.0.0.2:27019");
  // The id 0xB1 reappears below as the row key "row:ded:00000000000000b1", sixteen lowercase hex
  // digits padded with zeros. Changing it here means changing the click there.
  testing::FakeRelay europe(relay(
      88ms,
      {testing::server_listing({.id = 0xB1, .name = "Midnight Drift & Stunt Park",
                                .description = "Drift tandems, street races and car meets with leaderboard payouts.",
                                .flags = kDedicated | kLua, .players = 18, .max_players = 32,
                                .region = tvrl::kRegionEuCentral, .tags = "drift, racing, car-meet",
                                .addr = "127.0.0.1:27032"}),
       testing::server_listing({.id = 0xB2, .name = "Crew Night Private Sandbox",
                                .description = "Password-protected sandbox for crew events.",
                                .flags = kDedicated | kPassword, .players = 6, .max_players = 16,
                                .region = tvrl::kRegionEuCentral, .tags = "sandbox, crews",
                                .addr = "127.0.0.1:27035"}),
       testing::server_listing({.id = 0xB3, .name = "Harbour Heists",
                                .description = "Four-player heist crews against the harbour police.",
                                .flags = kDedicated | kLua, .players = 9, .max_players = 24,
                                .region = tvrl::kRegionEuCentral, .tags = "heists, pvp", .addr = "127.0.0.1:27036"}),
       testing::server_listing({.id = 0xC1, .name = "Serra Racing League",
                                .description = "Weekly league races; practice any time.", .flags = kDedicated,
                                .players = 4, .max_players = 20, .region = tvrl::kRegionSouthAmerica,
                                .tags = "racing, league", .addr = "127.0.0.1:27037"})}),
      "127.0.0.3:27019");
  // A relay that lists no servers, only a lobby a player hosts.
  testing::FakeRelay south(relay(146ms, {}, std::vector<tvrl::LobbyRecord>{
                                                {{'Q', 'X', '7', 'K', '2', 'M'}, 3, 8, 0, "Sunday Cruise", "Ivy"}}),
      "127.0.0.4:27019");

  // The order of the addresses matters: west becomes relays[0] and europe relays[1] in the
  // profile's favourites.
  const auto profile =
      launcher::render_profile_json(sample_profile({west.address(), europe.address(), south.address()}, runner));
  if (!profile) return fail("profile: " + profile.error().chain());
  // Beside the launcher, where it looks first: the Profile tab shows this path.
  testing::put_file(launcher_dir / "tovrik_online_profile.json", *profile);

  testing::LauncherWindowOptions options;
  // Runs the copy inside the demo folder, so that the profile, the module and the server link are
  // found beside it.
  options.program = launcher.string();
  testing::LauncherWindow window(options);
  // Waits for the lobby of the slowest relay, whose code Q, X, 7, K, 2, M appears in the row key
  // as QX7-K2M. The click that follows then checks that europe's row is there as well.
  if (!window.wait_for_widget("row:room:" + south.address() + ":QX7-K2M", 15s)) return fail("no server rows");
  // Pick a server so the join panel shows it.
  if (!window.click("row:ded:00000000000000b1")) return fail("no row to select");
  if (!window.wait_for_widget("Join Midnight Drift & Stunt Park")) return fail("the row was not selected");

  const struct {
    std::string tab;
    std::string shown;
    std::string file;
  } tabs[] = {
      {"Servers", "Join Midnight Drift & Stunt Park", "servers.png"},
      {"Friends", "friend:0", "friends.png"},
      {"Profile", (launcher_dir / "tovrik_online_profile.json").string(), "profile.png"},
      {"Characters", "preset:0", "characters.png"},
      {"Settings", "Save Settings", "settings.png"},
  };
  // The Host tab is left out of this table because its running server keeps the window redrawing,
  // while shoot_tab waits for it to come to rest. The first failure ends the run and leaves the
  // pictures already written in place.
  for (const auto& t : tabs) {
    if (!shoot_tab(window, t.tab, t.shown, out / t.file)) return false;
  }

  // The Host tab with the real server running and answering a command.
  if (!window.click("Host") || !window.wait_for_widget("Start Server", 10s)) return fail("no Host tab");
  if (!window.click("Start Server") || !window.wait_for_widget("Stop Server", 10s)) return fail("no server start");
  // Looks for a console line by its beginning: "[status]" becomes the key prefix
  // "host_console_line [status]", whatever text follows it. Each call waits up to 15 seconds.
  auto line_shown = [&](const std::string& prefix) {
    return window.wait_for_key_prefix("host_console_line " + prefix, 15s).has_value();
  };
  // The Stop Server button alone does not show that the server is up, so its own first output is
  // awaited before a command is typed.
  if (!line_shown("[tovrik-server] v")) return fail("the hosted server printed no banner");
  // The click puts the keyboard focus in the input; without it the typed text and Return could go
  // elsewhere.
  if (!window.click("host_console_input")) return fail("no console input");
  window.type_text("status");
  window.press_key("Return");
  if (!line_shown("[status]")) return fail("the hosted server did not answer status");
  window.move_pointer(2, 797);
  std::this_thread::sleep_for(600ms);  // frames keep coming while the server runs
  window.save_screenshot(out / "host.png");
  std::printf("wrote %s\n", (out / "host.png").c_str());

  window.close();  // stops the hosted server too
  auto status = window.wait_exit();
  // A missing exit status counts as failure just like a nonzero one, so the run can fail even
  // though all the tab pictures are written.
  if (!status || *status != testing::exited_with(0)) return fail("the launcher did not end cleanly");
  return true;
}

// Starts a second launcher that draws and saves the picture itself, so success is judged by its
// exit status and its output instead of by widgets.
bool shoot_capture_demo(const fs::path& out) {
  const fs::path file = out / "capture-demo.png";
  testing::LauncherWindowOptions options;
  options.args = {"--capture-demo", file.string()};
  options.wait_for_window = false;
  testing::LauncherWindow window(options);
  auto status = window.wait_exit(30s);
  if (!status || *status != testing::exited_with(0)) return fail("capture mode did not end cleanly");
  // rfind with position 0 is a prefix test: the marker counts only at the very start of a line.
  if (!window.out().wait_for([](const std::string& l) { return l.rfind("CAPTURE_DEMO_SAVED=", 0) == 0; }, 1s))
    return fail("capture mode saved no picture");
  std::printf("wrote %s\n", file.c_str());
  return true;
}

}  // namespace

// Exit codes: 0 when all pictures were made, 1 when a step failed, 2 for wrong usage or a wrong
// environment. Both checks for 2 come before any folder is created or deleted.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: launcher_screenshots <folder>\n");
    return 2;
  }
  if (!testing::loopback_only()) {
    std::fprintf(stderr, "launcher_screenshots: run it through scripts/screenshots.sh (loopback-only namespace)\n");
    return 2;
  }
  // Made absolute because the path is also handed to the launcher as an argument, where a relative
  // one would depend on that process's working directory.
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);
  std::error_code ec;
  // Clears what an interrupted run left behind. The error-code form does not throw, and a folder
  // that does not exist is no error.
  fs::remove_all(kDemoRoot, ec);
  fs::create_directories(kDemoRoot);
  // The capture picture is tried only after the window run succeeded. By then shoot_window has
  // returned and its window and relays are gone, so the folder can be removed next, on failure
  // too.
  const bool ok = shoot_window(out) && shoot_capture_demo(out);
  fs::remove_all(kDemoRoot, ec);
  return ok ? 0 : 1;
}
