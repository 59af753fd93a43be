// A normal start as a player meets it, with the relays on loopback: the
// window queries them and shows their answer, writes nothing (not even the
// profile that loading cleaned), and once nothing is pending it sleeps: no
// frame is drawn without input. Closing writes nothing either. Only a start
// without a usable profile writes one, the new player UID in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "launcher/model/profile_reader.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

TEST(LauncherStartup, WritesNothingAndSleepsOnceTheQueryIsAnswered) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  RelayScript script;
  script.pong = RelayScript::PongWay::AtOnce;
  FakeRelay relay(script);
  const std::string profile = "{\"display_name\": \"  Spaced Name  \", \"custom_relays\": [\"" + relay.address() +
                              "\"], \"auto_check_updates\": false}";

  LauncherWindow window({.profile_json = profile});
  ASSERT_TRUE(window.wait_for_widget("Signed in as @Spaced Name"));
  // The relay's own badge appears with the query's answer.
  ASSERT_TRUE(window.wait_for([&] {
    auto map = window.widget_map();
    return map && map->find_prefix("Custom 1  ") && !map->has("Custom 1  --");
  }, 20s));

  auto before = window.widget_map();
  ASSERT_TRUE(before);
  std::this_thread::sleep_for(1500ms);
  auto after = window.widget_map();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->frame, before->frame) << "frames were drawn without input";

  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  EXPECT_EQ(read_file(window.profile_path()), profile);
  std::vector<fs::path> config_files;
  for (const auto& entry : fs::recursive_directory_iterator(window.config_home())) {
    if (!entry.is_directory()) config_files.push_back(entry.path());
  }
  // Beside the profile only the lock that keeps a second launcher off it.
  std::sort(config_files.begin(), config_files.end());
  EXPECT_EQ(config_files, (std::vector<fs::path>{window.profile_path(), window.profile_path().string() + ".lock"}));
  EXPECT_TRUE(fs::is_empty(window.work_dir()));
}

// A start without a usable profile makes a new player UID: it is written at
// once, so the identity a player joins servers with survives the run. An
// unusable file is kept beside it first; the window shows what was written.
TEST(LauncherStartup, AFreshProfileIsWrittenAtOnce) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  for (const std::optional<std::string>& old : {std::optional<std::string>(), std::optional<std::string>("{oops")}) {
    SCOPED_TRACE(old ? "unusable file" : "no file");
    LauncherWindow window({.profile_json = old});
    ASSERT_TRUE(window.started());
    std::string uid;
    ASSERT_TRUE(window.wait_for([&] {
      auto profile = launcher::parse_profile(read_file(window.profile_path()));
      if (profile) uid = profile->player_uid;
      return profile.ok();
    }));
    ASSERT_EQ(uid.size(), 32u);
    if (old) {
      EXPECT_EQ(read_file(window.profile_path().string() + ".bad"), *old);
    }
    ASSERT_TRUE(window.click_settled("Profile"));
    ASSERT_TRUE(window.click_settled("Reveal"));
    EXPECT_TRUE(window.wait_for_widget(uid)) << "the window shows the UID that was written";
    EXPECT_FALSE(window.widget_map()->has("status: Saved profile & settings.")) << "written without a word";
    window.close();
    EXPECT_TRUE(window.wait_exit());
  }
}

TEST(LauncherStartup, WithoutADisplayTheStartFailsWithOneErrorLine) {
  TempFolder home("tovrik-launcher-nodisplay");
  ServerProcess launcher({.args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "APPDATA", "HOME=" + home.path().string(),
                                   "XDG_CONFIG_HOME=" + (home / "config").string(), launcher_binary()},
                          .working_dir = home.path(),
                          .stdin_mode = StdinMode::Null,
                          .binary = "/usr/bin/env"});
  auto status = launcher.wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(1)) << describe(*status);
  launcher.err().wait_finished(5s);
  auto lines = launcher.err().all();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// A second launcher on the same profile says that the launcher is already
// open and leaves without writing; the first one goes on as it was.
TEST(LauncherStartup, ASecondLauncherOnTheSameProfileLeavesAtOnce) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  const std::string profile = R"({"display_name": "First", "auto_check_updates": false})";
  LauncherWindow first({.profile_json = profile});
  ASSERT_TRUE(first.wait_for_widget("Signed in as @First"));

  LauncherWindow second({.env = {{"XDG_CONFIG_HOME", first.config_home().string()}}, .wait_for_window = false});
  auto status = second.wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(2)) << describe(*status);
  second.err().wait_finished(5s);
  const auto lines = second.err().all();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "The Tovrik Online launcher is already open with the profile " +
                              first.profile_path().string() + ". Use the open window, or close it first.");
  EXPECT_EQ(read_file(first.profile_path()), profile);

  ASSERT_TRUE(first.click("Profile"));
  first.close();
  auto first_status = first.wait_exit();
  ASSERT_TRUE(first_status);
  EXPECT_EQ(*first_status, exited_with(0)) << describe(*first_status);
}

}  // namespace
}  // namespace tovrik::testing
