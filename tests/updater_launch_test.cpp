// "Update Now": the updater script next to the launcher runs in a terminal
// program when there is one, else through /bin/sh, from the launcher folder;
// without the script the release page is opened. The outcome reads as
// started only when a program really started.
#include "launcher/updater_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/paths.h"
#include "tests/support/standin_programs.h"

namespace fs = std::filesystem;
using tovrik::launcher::launch_updater;
using tovrik::testing::StandinPrograms;

namespace {

class UpdaterLaunch : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = tovrik::testing::make_temp_dir("tovrik-launcher-folder"); }
  void TearDown() override { fs::remove_all(folder_); }

  // The script notes where it ran and with which arguments; builtins only,
  // so it works with an empty PATH.
  void add_script() {
    std::ofstream(folder_ / "Update-Tovrik-Online.sh")
        << "pwd > \"$0.ran.tmp\"; echo \"$#\" >> \"$0.ran.tmp\"; : > \"$0.ran\"\n";
  }
  std::vector<std::string> script_ran() const {
    std::ifstream in(folder_ / "Update-Tovrik-Online.sh.ran.tmp");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool wait_script(double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(folder_ / "Update-Tovrik-Online.sh.ran")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  fs::path folder_;
};

constexpr const char* kStarted = "Started Update-Tovrik-Online.sh \u2014 close the launcher if prompted.";
constexpr const char* kOpened = "Opened latest Releases page (Update-Tovrik-Online.sh not found next to launcher).";

}  // namespace

TEST_F(UpdaterLaunch, ScriptRunsInTheTerminalProgramFromTheLauncherFolder) {
  StandinPrograms p;
  p.add("x-terminal-emulator",
        "printf '%s\\n' \"$@\" > \"$DIR/args\"; pwd > \"$DIR/cwd\"; : > \"$DIR/done\"\n"
        "shift; exec \"$@\"");
  add_script();
  const auto outcome = launch_updater(folder_.string());
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.message, kStarted);
  ASSERT_TRUE(p.wait_for_file("done", 10));
  const std::string script = (folder_ / "Update-Tovrik-Online.sh").string();
  EXPECT_EQ(p.read_lines("args"), (std::vector<std::string>{"-e", "/bin/sh", script}));
  EXPECT_EQ(p.read_lines("cwd"), (std::vector<std::string>{folder_.string()}));
  ASSERT_TRUE(wait_script(10));
  EXPECT_EQ(script_ran(), (std::vector<std::string>{folder_.string(), "0"}));
}

TEST_F(UpdaterLaunch, WithoutATerminalProgramTheScriptRunsThroughSh) {
  StandinPrograms p(/*keep_system_path=*/false);  // nothing but /bin/sh by its path
  add_script();
  const auto outcome = launch_updater(folder_.string());
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.message, kStarted);
  ASSERT_TRUE(wait_script(10));
  EXPECT_EQ(script_ran(), (std::vector<std::string>{folder_.string(), "0"}));
}

TEST_F(UpdaterLaunch, WithoutTheScriptTheReleasePageOpens) {
  StandinPrograms p;
  p.add("xdg-open", "printf '%s\\n' \"$@\" > \"$DIR/args\"; : > \"$DIR/done\"");
  p.add("x-terminal-emulator", ": > \"$DIR/terminal\"");
  // A folder of the script's name is no script.
  fs::create_directory(folder_ / "Update-Tovrik-Online.sh");
  const auto outcome = launch_updater(folder_.string());
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.message, kOpened);
  ASSERT_TRUE(p.wait_for_file("done", 10));
  EXPECT_EQ(p.read_lines("args"),
            (std::vector<std::string>{"https://github.com/tovrik-online/tovrik-dx12/releases/latest"}));
  EXPECT_FALSE(fs::exists(p.dir() / "terminal"));
}

TEST_F(UpdaterLaunch, AReleasePageThatCannotBeOpenedIsAnError) {
  StandinPrograms p(/*keep_system_path=*/false);
  const auto outcome = launch_updater(folder_.string());
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.message, "Failed to open latest Releases page: No such file or directory");
}
