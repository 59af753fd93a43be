// Join and Send to Game as the player sees them: which rule stops an action
// first, the message each outcome shows, and what each leaves in the game
// folder.
#include "launcher/app/join_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/support/unit/game_folder.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;
namespace fs = std::filesystem;

namespace {

class JoinActions : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "record");
    tt::write_file(dir_ / "launcher/dxgi.dll", tt::own_module());
    tt::put_fake_runner(game() / "Game.exe", dir_ / "record");
    profile_.runner_exe_path = (game() / "Game.exe").string();
    entry_.id = "ded:00000000000000ff";
    entry_.name = "Night Shift";
    entry_.address = "203.0.113.7:27025";
    entry_.dedicated = true;
  }
  fs::path game() const { return dir_ / "game"; }
  std::string launcher() const { return (dir_ / "launcher").string(); }

  tl::JoinOutcome join(std::string_view password) {
    auto o = tl::join_outcome(entry_, password, profile_, launcher());
    // Noted before wait(), so it tells whether join_outcome handed back a process, whatever the
    // handle reports once that process has ended.
    runner_started_ = static_cast<bool>(o.runner);
    // Waiting here means the runner is finished before a test reads or changes the folders, or the
    // temporary folder goes away.
    if (o.runner) o.runner.wait();
    return o;
  }

  tt::TempFolder dir_{"tovrik-join-actions"};
  bool runner_started_ = false;  // by the last join()
  tl::LauncherProfile profile_;
  tl::ServerEntry entry_;
};

}  // namespace

TEST_F(JoinActions, MissingPasswordStopsBothActionsFirst) {
  entry_.password_required = true;
  profile_.runner_exe_path = "  ";  // the password rule comes before the runner rule
  // A password of white space counts as missing, just like the empty one given to Send to Game.
  for (const auto& o : {join(" \t "), tl::send_to_game_outcome(entry_, "", profile_)}) {
    EXPECT_EQ(o.kind, tl::StatusKind::Error);
    EXPECT_EQ(o.message, "Night Shift requires a password \u2014 enter it in the detail panel.");
    EXPECT_TRUE(o.select_entry);
    EXPECT_FALSE(o.open_settings);
    EXPECT_FALSE(o.runner);
  }
  // The data folder is absent, so the refusal came before either action wrote a join file.
  EXPECT_FALSE(fs::exists(game() / "tovrikStuff"));
}

TEST_F(JoinActions, BlankRunnerOpensSettingsWithEachActionsWording) {
  profile_.runner_exe_path = " \n";
  auto o = join("");
  EXPECT_EQ(o.kind, tl::StatusKind::Error);
  EXPECT_EQ(o.message, "Configure your DirectX 12 runner executable path in Settings before joining.");
  EXPECT_TRUE(o.open_settings);
  o = tl::send_to_game_outcome(entry_, "", profile_);
  EXPECT_EQ(o.message, "Configure your DirectX 12 runner executable path in Settings first.");
  EXPECT_TRUE(o.open_settings);
  EXPECT_FALSE(o.select_entry);

  // A runner path to a missing file passes this rule and fails the runner check.
  profile_.runner_exe_path = (game() / "gone.exe").string();
  o = join("");
  EXPECT_EQ(o.message, "Configured runner executable was not found: " + (game() / "gone.exe").string());
  // Settings opens for a blank path but not for a wrong one; there the message names the path
  // instead.
  EXPECT_FALSE(o.open_settings);
}

TEST_F(JoinActions, JoinStagesWritesAndStartsTheRunner) {
  auto o = join("  pw  ");
  EXPECT_EQ(o.kind, tl::StatusKind::Success);
  EXPECT_EQ(o.message, "Launching into Night Shift (Staged Online-Only dxgi.dll).");
  ASSERT_TRUE(runner_started_);
  // The typed password "  pw  " is stored trimmed. Searching with both quotes and the comma
  // matches the whole value, so leftover spaces would fail the test.
  EXPECT_NE(tt::read_file(game() / "tovrikStuff/auto_join.json").find("\"password\": \"pw\","),
            std::string::npos);

  // Without the password flag an empty password joins.
  o = join("");
  // This depends on the join above: it staged dxgi.dll, so this one finds a current copy and only
  // the text in brackets changes.
  EXPECT_EQ(o.message, "Launching into Night Shift (dxgi.dll already up to date).");
  EXPECT_NE(tt::read_file(game() / "tovrikStuff/auto_join.json").find("\"password\": \"\","),
            std::string::npos);

  // Replaces the module staged by the earlier joins with another program's DLL, which Join must
  // refuse to overwrite.
  tt::write_file(game() / "dxgi.dll", tt::foreign_dll());
  o = join("");
  EXPECT_EQ(o.kind, tl::StatusKind::Error);
  EXPECT_EQ(o.message, "Refusing to overwrite non-Tovrik dxgi.dll at " + (game() / "dxgi.dll").string() +
                           ". Switch Install Mode to version.dll in Settings.");
}

TEST_F(JoinActions, SendToGameWarnsWithoutAnInstalledModule) {
  auto o = tl::send_to_game_outcome(entry_, " pw ", profile_);
  EXPECT_EQ(o.kind, tl::StatusKind::Info);
  EXPECT_EQ(o.message, "Warning: no dxgi.dll or version.dll found in " + game().string() +
                           " \u2014 launch via Join once if the game does not auto-connect.");
  EXPECT_FALSE(o.runner);
  // The missing module only causes a warning: the join file is written all the same, and nothing
  // is staged.
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
  EXPECT_FALSE(fs::exists(game() / "dxgi.dll"));
  // The runner leaves cwd.txt when it starts, and no join() ran in this test, so the file would
  // appear only if Send to Game started it.
  EXPECT_FALSE(fs::exists(dir_ / "record/cwd.txt"));

  // The profile still installs dxgi.dll, yet a version.dll is enough to end the warning.
  tt::write_file(game() / "version.dll", tt::own_module());
  o = tl::send_to_game_outcome(entry_, "pw", profile_);
  EXPECT_EQ(o.kind, tl::StatusKind::Success);
  EXPECT_EQ(o.message, "Sent join request for Night Shift to your running game (connects within ~1s).");
  EXPECT_FALSE(fs::exists(dir_ / "record/cwd.txt"));
}
