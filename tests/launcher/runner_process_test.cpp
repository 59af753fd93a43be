// Starting the runner: the launch-argument text split the way the player
// wrote it, each piece one argument (no shell ever reads it), the runner's
// folder as working folder, and no runner left unreaped.
#include "launcher/join/runner_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/unit/game_folder.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;
namespace fs = std::filesystem;

using Args = std::vector<std::string>;

TEST(RunnerProcess, SplitLaunchArgs) {
  struct Case {
    const char* text;
    Args args;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n\u3000 ", {}},
      {"-windowed  \"C:\\Games\\My Mods\\pack.rpf\" we\"\"ird",
       {"-windowed", "C:\\Games\\My Mods\\pack.rpf", "weird"}},
      {"a\u00a0b\u2003c", {"a", "b", "c"}},  // every Unicode white space separates
      {"\"\"", {}},
      {"\"unclosed quote runs on", {"unclosed quote runs on"}},
      {"x\"y z\"w", {"xy zw"}},
      {"back\\\"slash", {"back\\slash"}},  // no escape character
      {"$HOME;rm -rf / `id`", {"$HOME;rm", "-rf", "/", "`id`"}},
      {"ünïcode -Ärg", {"ünïcode", "-Ärg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tl::split_launch_args(c.text), c.args) << c.text;
}

TEST(RunnerProcess, StartsFromArgumentVectorInRunnerFolderAndIsReaped) {
  tt::TempFolder dir("tovrik-runner-start");
  const fs::path game = dir / "My Game";
  const fs::path record = dir / "record";
  fs::create_directories(record);
  tt::put_fake_runner(game / "game.exe", record);

  // A relative runner path works although the child's working folder differs.
  const fs::path relative = fs::relative(game / "game.exe");
  const Args args = {"-a b", "$HOME;touch pwned", ""};
  auto pid = tl::start_runner(relative.string(), args, relative.parent_path().string());
  ASSERT_TRUE(pid.ok()) << pid.error().chain();

  tl::StartedRunners runners;
  runners.add(std::move(*pid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (runners.running() > 0 && std::chrono::steady_clock::now() < deadline) {
    runners.reap_finished();  // never blocks
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(runners.running(), 0u);
  EXPECT_EQ(tt::read_file(record / "args.txt"), "-a b\n$HOME;touch pwned\n\n");
  EXPECT_EQ(tt::read_file(record / "cwd.txt"), fs::canonical(game).string() + "\n");
  EXPECT_FALSE(fs::exists(game / "pwned"));
}

TEST(RunnerProcess, ARunnerThatCannotStartIsTheLaunchError) {
  tt::TempFolder dir("tovrik-runner-fail");
  // Not executable here (a Windows program with no handler registered).
  tt::write_file(dir / "game.exe", tt::pe_image(128, 0x20B, 2));
  fs::permissions(dir / "game.exe", fs::perms::owner_read | fs::perms::owner_write);
  tt::write_file(dir / "text.exe", "not a program\n");
  fs::permissions(dir / "text.exe", fs::perms::owner_all);
  tt::write_file(dir / "program.exe", tt::pe_image(128, 0x20B, 2));
  fs::permissions(dir / "program.exe", fs::perms::owner_all);
  // The system's reason follows the message the player knows.
  const std::pair<const char*, const char*> cases[] = {
      {"game.exe", "Permission denied"},
      {"text.exe", "Exec format error"},
      {"program.exe", "Exec format error"},
      {"missing.exe", "No such file or directory"},
  };
  for (const auto& [name, reason] : cases) {
    const std::string path = (dir / name).string();
    auto pid = tl::start_runner(path, {}, dir.path().string());
    ASSERT_FALSE(pid.ok()) << name;
    EXPECT_EQ(pid.error().display(), "Failed to launch " + path + ": " + reason);
  }
}
