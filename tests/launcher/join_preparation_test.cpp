// Join preparation against real folders: where the module goes by install
// mode and folder kind, when an existing DLL is kept, replaced or refused,
// how a desktop game launcher's folder is handled, and that Send to Game only
// writes the join file.
#include "launcher/join/join_preparation.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/unit/game_folder.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;
namespace fs = std::filesystem;

namespace {

struct timespec mtime_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mtim;
}

ino_t inode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void set_mtime(const fs::path& p, std::time_t secs) {
  const struct timespec t[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A launcher folder with the module to stage, and a game folder with a
// stand-in runner that records how it was started.
class JoinPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(record());
    tt::write_file(source(), tt::own_module("current build"));
    set_mtime(source(), 1'700'000'000);
    use_runner(game() / "Game.exe");
    profile_.display_name = "Kes";
    profile_.player_uid = "0123456789abcdef0123456789abcdef";
    entry_.name = "Night Shift";
    entry_.address = "203.0.113.7:27025";
    entry_.dedicated = true;
  }

  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path source() const { return launcher() / "bins/online/dxgi.dll"; }
  fs::path game() const { return dir_ / "game"; }
  fs::path record() const { return dir_ / "record"; }

  void use_runner(const fs::path& runner) {
    tt::put_fake_runner(runner, record());
    profile_.runner_exe_path = " " + runner.string() + " ";
  }

  // prepare_join, then waits for the runner it started to end.
  tovrik::Result<tl::PreparedJoin> join() {
    auto r = tl::prepare_join(entry_, "pw", profile_, launcher().string());
    if (r.ok()) {
      EXPECT_GT(r->runner.pid(), 0);
      r->runner.wait();
    }
    return r;
  }

  std::string joined_note() {
    auto r = join();
    EXPECT_TRUE(r.ok()) << r.error().chain();
    return r.ok() ? r->note : std::string();
  }

  tt::TempFolder dir_{"tovrik-join-prep"};
  tl::LauncherProfile profile_;
  tl::ServerEntry entry_;
};

}  // namespace

TEST_F(JoinPreparation, FreshGameFolderGetsModuleJoinFileAndRunner) {
  profile_.runner_launch_args = "-windowed  \"C:\\My Mods\\a.rpf\" x\"\"y";
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");

  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::own_module("current build"));
  EXPECT_TRUE(same_time(mtime_of(game() / "dxgi.dll"), mtime_of(source())));
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
  EXPECT_EQ(tt::read_file(record() / "args.txt"), "-windowed\nC:\\My Mods\\a.rpf\nxy\n");
  EXPECT_EQ(tt::read_file(record() / "cwd.txt"), fs::canonical(game()).string() + "\n");
  // The runner saw the join file of this join.
  EXPECT_NE(tt::read_file(record() / "auto_join.json").find("\"password\": \"pw\""), std::string::npos);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(game())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Game.exe", "dxgi.dll", "tovrikStuff"}));

  profile_.install_mode = tl::InstallMode::VersionDll;
  EXPECT_EQ(joined_note(), "Staged Online-Only version.dll");
  EXPECT_EQ(tt::read_file(game() / "version.dll"), tt::own_module("current build"));
}

TEST_F(JoinPreparation, OwnTargetKeptWhenCurrentReplacedWhenOlderOrOtherSize) {
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  const fs::path target = game() / "dxgi.dll";
  const ino_t staged = inode_of(target);

  // Current: nothing is copied, the very same file stays.
  EXPECT_EQ(joined_note(), "dxgi.dll already up to date");
  EXPECT_EQ(inode_of(target), staged);

  // Newer than the source and the same size: still current.
  set_mtime(target, 1'800'000'000);
  EXPECT_EQ(joined_note(), "dxgi.dll already up to date");
  EXPECT_EQ(inode_of(target), staged);

  // Older: copied again, with the source's time.
  set_mtime(target, 1'600'000'000);
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_TRUE(same_time(mtime_of(target), mtime_of(source())));

  // Another size, although newer: copied again.
  tt::write_file(target, tt::own_module("an older, longer build"));
  set_mtime(target, 1'800'000'000);
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_EQ(tt::read_file(target), tt::own_module("current build"));
}

TEST_F(JoinPreparation, ForeignDllIsRefusedAndLeftByteForByte) {
  struct Case {
    tl::InstallMode mode;
    const char* present;  // the foreign file in the game folder
    const char* due;      // the file the mode installs
    const char* message_name;
    const char* other;
  };
  const std::vector<Case> cases = {
      {tl::InstallMode::DxgiDll, "dxgi.dll", "dxgi.dll", "dxgi.dll", "version.dll"},
      {tl::InstallMode::VersionDll, "version.dll", "version.dll", "version.dll", "dxgi.dll"},
      // Not told apart where the game runs: refused, not shadowed by a second file.
      {tl::InstallMode::DxgiDll, "DXGI.dll", "dxgi.dll", "dxgi.dll", "version.dll"},
      {tl::InstallMode::VersionDll, "Version.DLL", "version.dll", "version.dll", "dxgi.dll"},
  };
  for (const auto& c : cases) {
    fs::remove_all(game());
    use_runner(game() / "Game.exe");
    profile_.install_mode = c.mode;
    const fs::path foreign = game() / c.present;
    tt::write_file(foreign, tt::foreign_dll());
    const auto before = mtime_of(foreign);

    auto r = join();
    ASSERT_FALSE(r.ok()) << c.present;
    EXPECT_EQ(r.error().display(), std::string("Refusing to overwrite non-Tovrik ") + c.message_name +
                                       " at " + foreign.string() + ". Switch Install Mode to " +
                                       c.other + " in Settings.");
    EXPECT_EQ(tt::read_file(foreign), tt::foreign_dll());
    EXPECT_TRUE(same_time(mtime_of(foreign), before));
    if (std::string(c.present) != c.due) {
      EXPECT_FALSE(fs::exists(game() / c.due)) << c.present;
    }
    EXPECT_FALSE(fs::exists(record() / "cwd.txt"));  // no runner started
  }
}

TEST_F(JoinPreparation, OwnModuleUnderOtherCaseIsUpdatedInPlace) {
  const fs::path variant = game() / "DXGI.DLL";
  tt::write_file(variant, tt::own_module("old"));
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_EQ(tt::read_file(variant), tt::own_module("current build"));
  EXPECT_FALSE(fs::exists(game() / "dxgi.dll"));
}

TEST_F(JoinPreparation, LinkAtTargetIsReplacedNotFollowed) {
  const fs::path elsewhere = dir_ / "elsewhere/shared.dll";
  tt::write_file(elsewhere, tt::own_module("old"));
  set_mtime(elsewhere, 1'600'000'000);
  fs::create_directories(game());
  fs::create_symlink(elsewhere, game() / "dxgi.dll");

  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_FALSE(fs::is_symlink(game() / "dxgi.dll"));
  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::own_module("current build"));
  EXPECT_EQ(tt::read_file(elsewhere), tt::own_module("old"));
  EXPECT_EQ(mtime_of(elsewhere).tv_sec, 1'600'000'000);

  // A link to a foreign file is refused like the file itself.
  fs::remove(game() / "dxgi.dll");
  tt::write_file(elsewhere, tt::foreign_dll());
  fs::create_symlink(elsewhere, game() / "dxgi.dll");
  EXPECT_FALSE(join().ok());
  EXPECT_TRUE(fs::is_symlink(game() / "dxgi.dll"));
  EXPECT_EQ(tt::read_file(elsewhere), tt::foreign_dll());
}

TEST_F(JoinPreparation, ModuleSourceCandidates) {
  tt::write_file(launcher() / "dxgi.dll", tt::own_module("beside the launcher"));
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::own_module("current build"));

  // A folder of a candidate's name does not count; the next candidate does.
  fs::remove_all(launcher() / "bins");
  fs::create_directories(launcher() / "online/dxgi.dll");
  fs::remove(game() / "dxgi.dll");
  EXPECT_EQ(joined_note(), "Staged Online-Only dxgi.dll");
  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::own_module("beside the launcher"));

  // No source, but the module installed: the join goes ahead with it.
  fs::remove(launcher() / "dxgi.dll");
  fs::remove_all(game() / "tovrikStuff");
  fs::remove(record() / "cwd.txt");
  EXPECT_EQ(joined_note(), "Using existing DLL in runner folder");
  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::own_module("beside the launcher"));
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
  EXPECT_TRUE(fs::exists(record() / "cwd.txt"));
}

// Neither a module to stage nor one installed where the game loads it:
// nothing could go online, so the join stops, naming every place looked at,
// before it writes or starts anything.
TEST_F(JoinPreparation, NoModuleAnywhereStopsTheJoin) {
  fs::remove_all(launcher() / "bins");
  const std::string looked = "Online-Only DLL not found: looked for " + (launcher() / "bins/online/dxgi.dll").string() +
                             ", " + (launcher() / "online/dxgi.dll").string() + ", " +
                             (launcher() / "dxgi.dll").string() + " and " +
                             (launcher() / "target/release/variants/online/dxgi.dll").string() + ", and for ";
  struct Case {
    const char* runner;
    tl::InstallMode mode;
    const char* target;
  };
  for (const auto& c : {Case{"Game.exe", tl::InstallMode::DxgiDll, "dxgi.dll"},
                        Case{"Game.exe", tl::InstallMode::VersionDll, "version.dll"},
                        Case{"GameLauncher.exe", tl::InstallMode::DxgiDll, "mods/TovrikDX12.dll"}}) {
    SCOPED_TRACE(c.target);
    fs::remove_all(game());
    use_runner(game() / c.runner);
    if (std::string_view(c.runner) == "GameLauncher.exe") fs::create_directories(game() / "mods");
    profile_.install_mode = c.mode;
    // A DLL of the other mode's name is not where the game would load the module.
    tt::write_file(game() / (c.mode == tl::InstallMode::DxgiDll ? "version.dll" : "dxgi.dll"), tt::own_module());
    auto r = join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), looked + (game() / c.target).string() + ".");
    EXPECT_FALSE(fs::exists(game() / "tovrikStuff") || fs::exists(game() / "mods/tovrikStuff"));
    EXPECT_FALSE(fs::exists(record() / "cwd.txt"));
  }

  // Another program's DLL where the game loads the module (an overlay, any
  // letter case) is not the module either: it is named, and nothing starts.
  fs::remove_all(game());
  use_runner(game() / "Game.exe");
  profile_.install_mode = tl::InstallMode::DxgiDll;
  tt::write_file(game() / "DXGI.dll", tt::foreign_dll());
  auto r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), looked.substr(0, looked.size() - std::string(", and for ").size()) + ", and " +
                                     (game() / "DXGI.dll").string() + " is not the online module.");
  EXPECT_EQ(tt::read_file(game() / "DXGI.dll"), tt::foreign_dll());
  EXPECT_FALSE(fs::exists(game() / "tovrikStuff"));
  EXPECT_FALSE(fs::exists(record() / "cwd.txt"));
}

TEST_F(JoinPreparation, LauncherFolderWithModsGetsModsRoute) {
  const fs::path runner = game() / "GameLauncher.exe";
  use_runner(runner);
  fs::create_directories(game() / "mods");
  for (auto mode : {tl::InstallMode::DxgiDll, tl::InstallMode::VersionDll}) {
    profile_.install_mode = mode;
    fs::remove(game() / "mods/TovrikDX12.dll");
    EXPECT_EQ(joined_note(),
              "Launcher root detected — staged Online-Only mods\\TovrikDX12.dll (launcher UI untouched)");
    EXPECT_EQ(tt::read_file(game() / "mods/TovrikDX12.dll"), tt::own_module("current build"));
    EXPECT_TRUE(fs::is_regular_file(game() / "mods/tovrikStuff/auto_join.json"));
    EXPECT_FALSE(fs::exists(game() / "dxgi.dll") || fs::exists(game() / "version.dll"));
    EXPECT_FALSE(fs::exists(game() / "tovrikStuff"));
  }
  EXPECT_EQ(joined_note(), "mods\\TovrikDX12.dll already up to date");

  tt::write_file(game() / "mods/TovrikDX12.dll", tt::foreign_dll());
  auto r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Refusing to overwrite non-Tovrik mods\\TovrikDX12.dll at " +
                                     (game() / "mods/TovrikDX12.dll").string() +
                                     ". Switch Install Mode to dxgi.dll in Settings.");
}

TEST_F(JoinPreparation, LauncherFolderWithoutModsIsRefusedWithEngineHint) {
  use_runner(game() / "GameLauncher.exe");
  tt::write_file(game() / "resources/app.asar", "asar");

  auto r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "This folder looks like a desktop game launcher, not the game engine folder. Installing "
            "dxgi.dll next to the launcher can break its UI. Pick your game engine .exe in Settings "
            "instead (or use a mods\\ folder).");

  // Executables of launchers, installers, updaters and uninstallers do not qualify.
  for (const char* name : {"EngineLauncher.exe", "setup_INSTALLER.exe", "Updater.exe", "unins000.exe",
                           "readme.txt"}) {
    tt::write_file(game() / "engines/alpha" / name, "MZ");
    tt::write_file(game() / "bin" / name, "MZ");
  }
  tt::write_file(game() / "engines/alpha/bin/Game-Win64.EXE", "MZ");
  tt::write_file(game() / "engines/alpha/game.exe", "MZ");
  profile_.install_mode = tl::InstallMode::VersionDll;
  r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "This folder looks like a desktop game launcher, not the game engine folder. Installing "
            "version.dll next to the launcher can break its UI. Pick the engine .exe inside " +
                (game() / "engines/alpha/bin").string() +
                " in Settings (or create a mods\\ folder for mods\\TovrikDX12.dll coexistence).");
  EXPECT_FALSE(fs::exists(game() / "version.dll"));
  EXPECT_FALSE(fs::exists(game() / "tovrikStuff"));
  EXPECT_FALSE(fs::exists(record() / "cwd.txt"));

  // The bin folder comes before its parent; the runner's own bin comes last.
  tt::write_file(game() / "bin/engine.exe", "MZ");
  EXPECT_EQ(tl::engine_folder_candidates(game().string()),
            (std::vector<std::string>{(game() / "engines/alpha/bin").string(),
                                      (game() / "engines/alpha").string(), (game() / "bin").string()}));
}

TEST(EngineFolders, PathsAreComparedComponentByComponent) {
  tt::TempFolder dir("tovrik-engine");
  tt::write_file(dir / "bin/game.exe", "MZ");
  std::vector<std::string> list;
  tl::add_engine_folder(list, (dir / "bin").string());
  tl::add_engine_folder(list, (dir / "bin/").string());
  tl::add_engine_folder(list, (dir / "/bin//").string());
  EXPECT_EQ(list, std::vector<std::string>{(dir / "bin").string()});
  tl::add_engine_folder(list, (dir / "missing").string());
  tl::add_engine_folder(list, (dir / "bin/game.exe").string());
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(JoinPreparation, RunnerErrorsComeFirst) {
  profile_.runner_exe_path = (game() / "missing.exe").string();
  auto r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Configured runner executable was not found: " + (game() / "missing.exe").string());

  tt::write_file(game() / "console.exe", tt::pe_image(128, 0x20B, 14));
  profile_.runner_exe_path = (game() / "console.exe").string();
  r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "Selected file is a console PE binary, not a Windows DirectX 12 runner executable. Pick "
            "your PC runner/launcher .exe in Settings.");
  EXPECT_FALSE(fs::exists(game() / "dxgi.dll") || fs::exists(game() / "tovrikStuff"));

  // A runner that cannot be started: the staged DLL and the join file stay.
  tt::write_file(game() / "windows.exe", tt::pe_image(128, 0x20B, 2));
  profile_.runner_exe_path = (game() / "windows.exe").string();
  r = join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Failed to launch " + (game() / "windows.exe").string() + ": Permission denied");
  EXPECT_TRUE(fs::is_regular_file(game() / "dxgi.dll"));
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
}

TEST_F(JoinPreparation, SendToGameOnlyWritesTheJoinFile) {
  auto sent = tl::write_join_for_running_game(entry_, "pw", profile_);
  ASSERT_TRUE(sent.ok()) << sent.error().chain();
  EXPECT_FALSE(sent->proxy_found);
  EXPECT_EQ(sent->runner_folder, game().string());
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
  EXPECT_FALSE(fs::exists(game() / "dxgi.dll"));
  EXPECT_FALSE(fs::exists(record() / "cwd.txt"));

  // Version mode with only a dxgi.dll: the other proxy counts as installed.
  profile_.install_mode = tl::InstallMode::VersionDll;
  tt::write_file(game() / "dxgi.dll", tt::foreign_dll());
  sent = tl::write_join_for_running_game(entry_, "pw", profile_);
  ASSERT_TRUE(sent.ok());
  EXPECT_TRUE(sent->proxy_found);
  EXPECT_EQ(tt::read_file(game() / "dxgi.dll"), tt::foreign_dll());
  EXPECT_FALSE(fs::exists(game() / "version.dll"));

  // A desktop game launcher's folder without the module in mods/: not
  // refused; the file goes to the runner folder's own data folder.
  fs::remove_all(game());
  use_runner(game() / "GameLauncher.exe");
  fs::create_directories(game() / "mods");
  fs::create_directories(game() / "engines");
  sent = tl::write_join_for_running_game(entry_, "pw", profile_);
  ASSERT_TRUE(sent.ok());
  EXPECT_FALSE(sent->proxy_found);
  EXPECT_TRUE(fs::is_regular_file(game() / "tovrikStuff/auto_join.json"));
  // With the module in mods/ the file goes beside it.
  tt::write_file(game() / "mods/TovrikDX12.dll", tt::own_module());
  sent = tl::write_join_for_running_game(entry_, "pw", profile_);
  ASSERT_TRUE(sent.ok());
  EXPECT_TRUE(sent->proxy_found);
  EXPECT_TRUE(fs::is_regular_file(game() / "mods/tovrikStuff/auto_join.json"));
}
