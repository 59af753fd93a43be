// "Update Now": the updater script next to the launcher runs in the first
// terminal program found, from the launcher folder, and not at all without
// one; without the script the release page is opened. The outcome reads as
// started only when a program really started.
#include "launcher/updates/updater_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/unit/paths.h"
#include "tests/support/unit/standin_programs.h"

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

// The first terminal program found runs the script, each with its own
// option for the command: the system's choice first, then those of the main
// desktops, then xterm.
TEST_F(UpdaterLaunch, TheFirstTerminalProgramFoundRunsTheScript) {
  struct Case {
    std::vector<std::string> installed;
    std::string chosen;
    std::string option;
  };
  const std::vector<Case> cases = {
      {{"x-terminal-emulator", "gnome-terminal", "xterm"}, "x-terminal-emulator", "-e"},
      {{"gnome-terminal", "konsole", "xterm"}, "gnome-terminal", "--"},
      {{"konsole", "xfce4-terminal", "xterm"}, "konsole", "-e"},
      {{"xfce4-terminal", "mate-terminal", "xterm"}, "xfce4-terminal", "-x"},
      {{"mate-terminal", "xterm"}, "mate-terminal", "-x"},
      {{"xterm"}, "xterm", "-e"},
  };
  const std::string script = (folder_ / "Update-Tovrik-Online.sh").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    fs::remove(folder_ / "Update-Tovrik-Online.sh.ran");
    StandinPrograms p(/*keep_system_path=*/false);  // only these terminals
    for (const auto& name : c.installed) {
      // Records which terminal ran with what (builtins only: PATH holds
      // nothing else), then runs the command after the option.
      p.add(name, "printf '%s\\n' " + name + " \"$@\" > \"$DIR/ran\"\n"
                  "shift; exec \"$@\"");
    }
    add_script();
    const auto outcome = launch_updater(folder_.string());
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.message, kStarted);
    ASSERT_TRUE(p.wait_for_file("ran", 10));
    EXPECT_EQ(p.read_lines("ran"), (std::vector<std::string>{c.chosen, c.option, "/bin/sh", script}));
    ASSERT_TRUE(wait_script(10));
    EXPECT_EQ(script_ran(), (std::vector<std::string>{folder_.string(), "0"}));
  }
}

// Without a terminal the script's prompts could not be answered: nothing
// runs, and the player is told why.
TEST_F(UpdaterLaunch, WithoutATerminalProgramNothingRuns) {
  StandinPrograms p(/*keep_system_path=*/false);  // nothing but /bin/sh by its path
  add_script();
  const auto outcome = launch_updater(folder_.string());
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.message,
            "Failed to start updater: no terminal program found (tried x-terminal-emulator, gnome-terminal, konsole, "
            "xfce4-terminal, mate-terminal, xterm)");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(folder_ / "Update-Tovrik-Online.sh.ran.tmp"));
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
