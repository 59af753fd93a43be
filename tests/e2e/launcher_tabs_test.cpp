// The Settings, Characters, Profile and Friends tabs as a player uses them:
// the real launcher in a real window with a prepared profile, driven by
// clicks and typing, its results read back from the saved profile, the X
// clipboard and the join file a stand-in runner finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "launcher/model/profile_writer.h"
#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/game_folder.h"
#include "tests/support/unit/standin_programs.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using launcher::CharacterPreset;
using launcher::FavoriteServer;
using launcher::InstallMode;
using launcher::LauncherProfile;
using namespace std::chrono_literals;

constexpr const char* kSaved = "status: Saved profile & settings.";

std::string profile_json(const LauncherProfile& profile) {
  auto json = launcher::render_profile_json(profile);
  if (!json) throw std::runtime_error(json.error().chain());
  return *json;
}

class LauncherTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
    profile_ = launcher::default_profile();
    profile_.display_name = "Kestrel";
    profile_.player_uid = "3f9a0c41d27be8856a1f0e9c4b7d2a10";
    profile_.auto_check_updates = false;
  }

  // Starts the launcher on the prepared profile and opens `tab`.
  void open(const char* tab, LauncherWindowOptions options = {}) {
    options.profile_json = profile_json(profile_);
    window_ = std::make_unique<LauncherWindow>(std::move(options));
    ASSERT_TRUE(window_->click(tab));
  }

  LauncherWindow& w() { return *window_; }

  std::optional<LauncherProfile> saved() {
    auto profile = launcher::parse_profile(read_file(w().profile_path()));
    if (!profile) return std::nullopt;
    return *profile;
  }

  // Waits until the profile file holds what `holds` looks for.
  bool wait_saved(const std::function<bool(const LauncherProfile&)>& holds, std::chrono::milliseconds timeout = 5s) {
    return w().wait_for([&] {
      auto p = saved();
      return p && holds(*p);
    }, timeout);
  }

  bool shows(std::string_view key) {
    auto map = w().widget_map();
    return map && map->has(key);
  }

  // Waits until the window has drawn two frames after now, so a click made
  // before has been handled.
  void settle() {
    auto now = w().widget_map();
    unsigned long frame = now ? now->frame : 0;
    w().move_pointer(5, 790);  // input makes the window draw
    w().wait_for([&] {
      auto map = w().widget_map();
      return map && map->frame >= frame + 2;
    });
  }

  // Clicks the field recorded under `key` and types `text` at its end.
  // (Fields are only ever typed into, never cleared: a chord such as
  // Ctrl+A is not reliably one frame's input under xdotool.)
  void type_into(std::string_view key, std::string_view text) {
    ASSERT_TRUE(w().click(key));
    w().type_text(text);
  }

  LauncherProfile profile_;
  std::unique_ptr<LauncherWindow> window_;
};

// A PE image built for Windows (subsystem 2) or for a game console (14).
std::string windows_exe() { return pe_image(128, 0x20B, 2); }
std::string console_exe() { return pe_image(128, 0x20B, 14); }

TEST_F(LauncherTabs, SettingsRunnerPathPillBrowseAndInstallModeReachTheProfile) {
  TempFolder root("tovrik-tabs-runner");
  write_file(root / "game/Game.exe", windows_exe());
  write_file(root / "game/Console.exe", console_exe());
  // The stand-in dialog prints the path in `answer`, or fails while `fail` exists.
  StandinPrograms dialogs;
  dialogs.add("zenity", "[ -e '" + (root / "fail").string() + "' ] && exit 1\ncat '" + (root / "answer").string() + "'");
  open("Settings");
  ASSERT_TRUE(w().wait_for_widget("NOT SET"));

  // Typed: blanks alone are not a path; the path is tested trimmed and stored as typed.
  type_into("runner_exe_path", "   ");
  settle();
  EXPECT_TRUE(shows("NOT SET"));
  const std::string typed = "   " + (root / "game/Console.exe").string() + " ";
  w().type_text(typed.substr(3));
  EXPECT_TRUE(w().wait_for_widget("CONSOLE BIN"));
  EXPECT_TRUE(wait_saved([&](const LauncherProfile& p) { return p.runner_exe_path == typed; }));

  // Picked in the dialog: the answer replaces the text.
  struct Pick {
    fs::path answer;
    const char* pill;
  };
  const Pick picks[] = {
      {root / "game", "MISSING"},  // a folder
      {root / "game/gone.exe", "MISSING"},
      {root / "game/Game.exe", "FOUND"},
  };
  for (const Pick& pick : picks) {
    write_file(root / "answer", pick.answer.string() + "\n");
    ASSERT_TRUE(w().click("Browse..."));
    EXPECT_TRUE(w().wait_for_widget(pick.pill)) << pick.answer;
  }
  const std::string picked = (root / "game/Game.exe").string();
  EXPECT_TRUE(wait_saved([&](const LauncherProfile& p) { return p.runner_exe_path == picked; }));

  // A dialog that fails changes nothing and says nothing.
  write_file(root / "fail", "");
  write_file(root / "answer", "/somewhere/else.exe\n");
  ASSERT_TRUE(w().click("Browse..."));
  settle();
  EXPECT_TRUE(shows("FOUND"));
  auto map = w().widget_map();
  ASSERT_TRUE(map);
  for (const auto& [key, rect] : map->widgets) EXPECT_NE(key.rfind("status: ", 0), 0u) << key;

  type_into("runner_launch_args", "-windowed -nosplash");
  ASSERT_TRUE(w().click("version.dll (Coexistence)"));
  EXPECT_TRUE(wait_saved([&](const LauncherProfile& p) {
    return p.install_mode == InstallMode::VersionDll && p.runner_launch_args == "-windowed -nosplash" &&
           p.runner_exe_path == picked;
  }));
  ASSERT_TRUE(w().click("dxgi.dll (Standard)"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.install_mode == InstallMode::DxgiDll; }));
}

// The file dialog runs beside the window: the window keeps drawing (the rest
// of it waits behind a notice), a dialog that never answers is ended when the
// window closes, and without any chooser program the player is told what to
// install or to type the path.
TEST_F(LauncherTabs, BrowseNeverHoldsTheWindowUp) {
  StandinPrograms dialogs;
  dialogs.add("zenity", "echo $$ > \"$DIR/pid\"\nexec sleep 120");
  open("Settings");
  ASSERT_TRUE(w().click("Browse..."));
  ASSERT_TRUE(w().wait_for_widget("Choose the runner executable in the file dialog."));
  const fs::path pid_file = dialogs.dir() / "pid";
  ASSERT_TRUE(w().wait_for([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
  const int chooser = std::stoi(read_file(pid_file));
  w().save_screenshot_if_asked("browse-waiting.png");
  const auto before = w().widget_map();
  ASSERT_TRUE(before);
  w().move_pointer(400, 300);
  EXPECT_TRUE(w().wait_for([&] {
    auto map = w().widget_map();
    return map && map->frame > before->frame;
  })) << "the window stopped drawing while the dialog is open";

  w().close();
  auto status = w().wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  EXPECT_TRUE(wait_until_ended(chooser)) << "the dialog outlived the window";

  fs::remove(dialogs.dir() / "zenity");
  for (const char* chooser : {"zenity", "kdialog"}) {
    if (std::system((std::string("command -v ") + chooser + " >/dev/null 2>&1").c_str()) == 0) {
      GTEST_SKIP() << chooser << " is installed here: the launcher without a chooser cannot be shown";
    }
  }
  open("Settings");
  ASSERT_TRUE(w().click("Browse..."));
  EXPECT_TRUE(w().wait_for_widget(
      "status: Browse... needs zenity or kdialog, and neither is installed: type the runner's path into the field "
      "instead."));
}

// A save that fails says which step failed, on which path, and the
// system's reason after "Failed to save profile: ".
TEST_F(LauncherTabs, AFailedSaveTellsTheStepThePathAndTheReason) {
  LauncherWindowOptions options;
  options.files = {{"config/tovrik-online", "a file where the profile's folder should be"}};
  window_ = std::make_unique<LauncherWindow>(std::move(options));
  ASSERT_TRUE(w().click("Settings"));
  ASSERT_TRUE(w().click("Save Settings"));
  EXPECT_TRUE(w().wait_for_widget("status: Failed to save profile: creating folder " +
                                  (w().config_home() / "tovrik-online").string() + ": Not a directory"));
}

// The auto-save that replaced an unusable host password key file and then
// failed still tells the player what the new key cost: no later save would.
TEST_F(LauncherTabs, AFailedAutoSaveStillTellsOfAReplacedKeyFile) {
  LauncherWindowOptions options;
  options.files = {{"config/tovrik-online", "a file where the profile's folder should be"},
                   {"data/tovrik-online/host-password.key", "not a key"}};
  window_ = std::make_unique<LauncherWindow>(std::move(options));
  ASSERT_TRUE(w().click_settled("+ Host Server"));
  type_into("Password (opt)", "secret");
  EXPECT_TRUE(w().wait_for_key_prefix("status: The host password key could not be used ("));
  if (const char* dir = std::getenv("TOVRIK_SCREENSHOT_DIR")) {
    w().save_screenshot(fs::path(dir) / "failed-save-key-notice.png");
  }
  EXPECT_EQ(read_file(w().data_home() / "tovrik-online" / "host-password.key.bad"), "not a key");
}

TEST_F(LauncherTabs, SettingsCustomRelaysAreTrimmedKeptInOrderAndRemoved) {
  open("Settings");
  type_into("new_relay_input", "  relay.test:27019  ");
  ASSERT_TRUE(w().click("Add Relay"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.custom_relays == std::vector<std::string>{"relay.test:27019"};
  }));
  EXPECT_TRUE(w().wait_for_widget(kSaved));
  EXPECT_TRUE(w().wait_for_widget("relay:0"));

  // A blank text adds nothing (and stays in the field); the same relay in
  // other letter case is kept.
  type_into("new_relay_input", "   ");
  ASSERT_TRUE(w().click("Add Relay"));
  settle();
  EXPECT_FALSE(shows("relay:1"));
  type_into("new_relay_input", "RELAY.TEST:27019");
  ASSERT_TRUE(w().click("Add Relay"));
  EXPECT_TRUE(w().wait_for_widget("relay:1"));
  type_into("new_relay_input", "127.0.0.1:27100");
  ASSERT_TRUE(w().click("Add Relay"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.custom_relays == std::vector<std::string>{"relay.test:27019", "RELAY.TEST:27019", "127.0.0.1:27100"};
  }));

  ASSERT_TRUE(w().click("Remove##relay0"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.custom_relays == std::vector<std::string>{"RELAY.TEST:27019", "127.0.0.1:27100"};
  }));
  settle();
  EXPECT_FALSE(shows("relay:2"));
}

TEST_F(LauncherTabs, CharactersAreCreatedSelectedAndDeleted) {
  profile_.characters = {{"char-aaaaaaaa", "Street Racer", "0xAAA", "night"},
                         {"char-bbbbbbbb", "Courier", "", ""}};
  profile_.selected_character_id = "char-aaaaaaaa";
  open("Characters");
  ASSERT_TRUE(w().wait_for_widget("ACTIVE"));
  EXPECT_FALSE(shows("Select##preset0"));  // the active preset has no Select
  EXPECT_TRUE(shows("Select##preset1"));
  EXPECT_TRUE(shows("Delete##preset0"));
  EXPECT_TRUE(shows("Delete##preset1"));

  ASSERT_TRUE(w().click("Select##preset1"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.selected_character_id == "char-bbbbbbbb"; }));
  EXPECT_TRUE(w().wait_for_widget(kSaved));
  EXPECT_TRUE(w().wait_for_widget("Select##preset0"));

  // A blank name is refused and the other fields keep their text.
  type_into("new_character_model_hash", " 0xBEEF ");
  ASSERT_TRUE(w().click("Create & Select"));
  EXPECT_TRUE(w().wait_for_widget("status: Enter a character name."));
  EXPECT_FALSE(shows("preset:2"));

  type_into("new_character_name", "  Night Racer ");
  type_into("new_character_notes", " quiet ");
  ASSERT_TRUE(w().click("Create & Select"));
  std::string new_id;
  EXPECT_TRUE(wait_saved([&](const LauncherProfile& p) {
    if (p.characters.size() != 3) return false;
    const CharacterPreset& c = p.characters[2];
    new_id = c.id;
    return c.name == "Night Racer" && c.model_hash == "0xBEEF" && c.notes == "quiet" &&
           p.selected_character_id == c.id;
  }));
  EXPECT_EQ(new_id.size(), 13u);
  EXPECT_EQ(new_id.rfind("char-", 0), 0u);
  EXPECT_TRUE(w().wait_for_widget("Select##preset1"));

  // Deleting the active preset makes the first one active.
  ASSERT_TRUE(w().click("Delete##preset2"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.characters.size() == 2 && p.selected_character_id == "char-aaaaaaaa";
  }));
  // Down to one preset, there is nothing left to delete or select.
  ASSERT_TRUE(w().click("Delete##preset1"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.characters.size() == 1; }));
  settle();
  EXPECT_FALSE(shows("Delete##preset0"));
  EXPECT_FALSE(shows("Select##preset0"));
  EXPECT_TRUE(shows("ACTIVE"));
}

TEST_F(LauncherTabs, ProfileUidIsMaskedCopiedRegeneratedAndTheNameCleaned) {
  profile_.display_name = "K";
  const std::string uid = profile_.player_uid;
  const std::string mask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  open("Profile");
  ASSERT_TRUE(w().wait_for_widget(mask));
  EXPECT_FALSE(shows(uid));
  EXPECT_TRUE(shows(w().profile_path().string()));  // the file the profile is read from and written to

  // Copying while masked copies the real UID.
  ASSERT_TRUE(w().click("Copy UID"));
  EXPECT_TRUE(w().wait_for_widget("status: Copied Player UID."));
  EXPECT_EQ(w().clipboard_text(), uid);

  ASSERT_TRUE(w().click("Reveal"));
  EXPECT_TRUE(w().wait_for_widget(uid));
  EXPECT_TRUE(shows("Hide"));
  ASSERT_TRUE(w().click("Hide"));
  EXPECT_TRUE(w().wait_for_widget(mask));

  // Regenerate asks once more in place; left alone, the question goes away.
  ASSERT_TRUE(w().click("Regenerate"));
  ASSERT_TRUE(w().wait_for_widget("Confirm Regenerate"));
  EXPECT_EQ(saved()->player_uid, uid);
  ASSERT_TRUE(w().wait_for([&] { return shows("Regenerate"); }, 10s));
  EXPECT_EQ(saved()->player_uid, uid);
  ASSERT_TRUE(w().click("Regenerate"));
  ASSERT_TRUE(w().click("Confirm Regenerate"));
  std::string fresh;
  EXPECT_TRUE(wait_saved([&](const LauncherProfile& p) {
    fresh = p.player_uid;
    return p.player_uid != uid;
  }));
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(w().wait_for_widget(kSaved));
  ASSERT_TRUE(w().click("Reveal"));
  EXPECT_TRUE(w().wait_for_widget(fresh));

  // The field takes no more characters than the name keeps (24).
  type_into("display_name", "abcdefghijklmnopqrstuvwxyz");
  EXPECT_TRUE(w().wait_for_widget("Signed in as @Kabcdefghijklmnopqrstuvw"));
  for (int i = 0; i < 23; ++i) w().press_key("BackSpace");
  ASSERT_TRUE(w().wait_for_widget("Signed in as @K"));

  // The strip shows the name as typed; Save Profile cleans it in place.
  type_into("display_name", "   ");  // the click puts the cursor after "K"
  EXPECT_TRUE(w().wait_for_widget("Signed in as @K   "));
  ASSERT_TRUE(w().click("Save Profile"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.display_name == "K"; }));
  EXPECT_TRUE(w().wait_for_widget("Signed in as @K"));
  ASSERT_TRUE(w().click("display_name"));
  w().press_key("BackSpace");
  EXPECT_TRUE(w().wait_for_widget("Signed in as @"));
  ASSERT_TRUE(w().click("Save Profile"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.display_name == "Player"; }));
  EXPECT_TRUE(w().wait_for_widget("Signed in as @Player"));
}

TEST_F(LauncherTabs, FriendsAreAddedCopiedAndRemovedAndFavouritesRemoved) {
  profile_.favorite_servers = {{"Night City", "203.0.113.7:27025", "", "", true, true, ""},
                               {"Kai's Lobby", "", "JTS-9H2", "198.51.100.20:27019", false, false, ""}};
  open("Friends");
  ASSERT_TRUE(w().wait_for_widget("No friends added yet."));
  EXPECT_TRUE(shows("favorite:1"));
  EXPECT_TRUE(shows("favorite_password:0"));   // only the protected favourite asks for one
  EXPECT_FALSE(shows("favorite_password:1"));

  // A blank name adds nobody, and the other fields keep their text.
  type_into("friend_id_input", " 10.0.0.7:27025 ");
  type_into("friend_note_input", " crew lead ");
  type_into("friend_name_input", "   ");
  ASSERT_TRUE(w().click("Add Friend"));
  settle();
  EXPECT_FALSE(shows("friend:0"));

  type_into("friend_name_input", "Mara Vance of the Night Crew  ");
  ASSERT_TRUE(w().click("Add Friend"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.friends.size() == 1 && p.friends[0].display_name == "Mara Vance of the Night " &&
           p.friends[0].player_uid == "10.0.0.7:27025" && p.friends[0].notes == "crew lead" &&
           p.friends[0].last_server.empty() && p.friends[0].last_address.empty();
  }));
  ASSERT_TRUE(w().click("Copy##friend0"));
  EXPECT_TRUE(w().wait_for_widget("status: Copied friend identifier."));
  EXPECT_EQ(w().clipboard_text(), "10.0.0.7:27025");

  // A friend without an identifier has nothing to copy.
  type_into("friend_name_input", "Dex");
  ASSERT_TRUE(w().click("Add Friend"));
  EXPECT_TRUE(w().wait_for_widget("friend:1"));
  EXPECT_FALSE(shows("Copy##friend1"));

  ASSERT_TRUE(w().click("Remove##friend0"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.friends.size() == 1 && p.friends[0].display_name == "Dex";
  }));
  EXPECT_TRUE(w().wait_for_widget(kSaved));

  ASSERT_TRUE(w().click("Remove##fav0"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) {
    return p.favorite_servers.size() == 1 && p.favorite_servers[0].name == "Kai's Lobby";
  }));
}

// The join file the stand-in runner copied aside, once it has run again.
std::optional<nlohmann::json> next_join_record(LauncherWindow& window, const fs::path& record) {
  std::optional<nlohmann::json> join;
  window.wait_for([&] {
    if (!fs::exists(record / "args.txt") || !fs::exists(record / "auto_join.json")) return false;
    join = nlohmann::json::parse(read_file(record / "auto_join.json"), nullptr, false);
    return !join->is_discarded();
  }, 10s);
  fs::remove(record / "args.txt");
  fs::remove(record / "auto_join.json");
  return join;
}

TEST_F(LauncherTabs, FavouriteJoinUsesItsOwnPasswordAndTheSelectedModel) {
  TempFolder root("tovrik-tabs-join");
  // The launcher runs from a folder of its own with the module beside it.
  const fs::path launcher = place_launcher_copy(root / "app");
  write_file(root / "app/dxgi.dll", own_module());
  fs::create_directories(root / "record");
  put_fake_runner(root / "game/Game.exe", root / "record");

  profile_.runner_exe_path = (root / "game/Game.exe").string();
  profile_.characters = {{"char-aaaaaaaa", "Street Racer", " 0xAAA ", ""}, {"char-bbbbbbbb", "Courier", "0xBBB", ""}};
  profile_.selected_character_id = "char-aaaaaaaa";
  profile_.favorite_servers = {{"Night City", "203.0.113.7:27025", "", "", true, true, ""},
                               {"Dock Yard", "203.0.113.8:27025", "", "", true, true, ""}};
  LauncherWindowOptions options;
  options.program = launcher.string();
  open("Characters", std::move(options));
  ASSERT_TRUE(w().click("Select##preset1"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.selected_character_id == "char-bbbbbbbb"; }));

  ASSERT_TRUE(w().click("Friends"));
  // Without its password a protected favourite is not joined.
  ASSERT_TRUE(w().click("Join##fav1"));
  EXPECT_TRUE(w().wait_for_widget("status: Dock Yard requires a password \u2014 enter it next to Join."));

  // Each favourite keeps the password typed beside it; Enter joins like the button.
  ASSERT_TRUE(w().click("favorite_password:0"));
  w().type_text("alpha");
  ASSERT_TRUE(w().click("favorite_password:1"));
  w().type_text("bravo");
  w().press_key("Return");
  auto join = next_join_record(w(), root / "record");
  ASSERT_TRUE(join);
  EXPECT_EQ((*join)["address"], "203.0.113.8:27025");
  EXPECT_EQ((*join)["server_name"], "Dock Yard");
  EXPECT_EQ((*join)["password"], "bravo");
  EXPECT_EQ((*join)["character_model_hash"], "0xBBB");
  EXPECT_FALSE(fs::exists(root / "record/auto_join.json"));

  ASSERT_TRUE(w().click("Characters"));
  ASSERT_TRUE(w().click("Select##preset0"));
  EXPECT_TRUE(wait_saved([](const LauncherProfile& p) { return p.selected_character_id == "char-aaaaaaaa"; }));
  ASSERT_TRUE(w().click("Friends"));
  ASSERT_TRUE(w().click("Join##fav0"));
  join = next_join_record(w(), root / "record");
  ASSERT_TRUE(join);
  EXPECT_EQ((*join)["address"], "203.0.113.7:27025");
  EXPECT_EQ((*join)["password"], "alpha");
  EXPECT_EQ((*join)["character_model_hash"], "0xAAA");  // trimmed on the way out
}

}  // namespace
}  // namespace tovrik::testing
