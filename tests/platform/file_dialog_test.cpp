// The open-file dialog runs the desktop's chooser program from an argument
// vector and takes its answer as the path; stand-in choosers on PATH play the
// player's part.
#include "platform/file_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/unit/paths.h"
#include "tests/support/unit/processes.h"

namespace fs = std::filesystem;
namespace tp = tovrik::platform;

namespace {

const std::vector<tp::FileFilter> kRunnerFilters = {
    {"Executables (*.exe)", "*.exe"},
    {"All Files (*.*)", "*.*"},
};

// A folder that is the whole PATH while the test runs, for stand-in choosers.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tovrik::testing::make_temp_dir("file-dialog");
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // A chooser that records its arguments, one per line, then runs `body`.
  void install(const std::string& name, const std::string& body) {
    fs::path script = dir_ / name;
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / (name + ".args")).string()
                          << "'\n" << body << "\n";
    chmod(script.c_str(), 0755);
  }

  std::optional<std::string> recorded_args(const std::string& name) {
    std::ifstream in(dir_ / (name + ".args"));
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string old_path_;
};

}  // namespace

TEST_F(FileDialog, ZenityGetsTitleAndFiltersAsSeparateArguments) {
  install("zenity", "printf '/games/My Runner.exe\\n'");
  auto chosen = tp::choose_file_to_open("Select PC DirectX 12 Runner Executable", kRunnerFilters);
  EXPECT_EQ(chosen, "/games/My Runner.exe");
  EXPECT_EQ(recorded_args("zenity"),
            "--file-selection\n"
            "--title=Select PC DirectX 12 Runner Executable\n"
            "--file-filter=Executables (*.exe) | *.[eE][xX][eE]\n"
            "--file-filter=All Files (*.*) | *\n");
}

TEST_F(FileDialog, AnswerAndExitStatusDecideThePath) {
  struct Case {
    const char* body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"exit 1", std::nullopt},                                  // cancelled
      {"printf '/a/b.exe\\n'; exit 5", std::nullopt},            // failed after answering
      {"kill -9 $$", std::nullopt},                              // died
      {"printf ''", std::nullopt},                               // empty answer
      {"printf '\\n'", std::nullopt},                            // only a line feed
      {"printf '/a/b.exe'", "/a/b.exe"},                         // no line feed at all
      {"printf '/a/b\\n\\n'", "/a/b\n"},                         // only one line feed removed
      {"printf '/a/b \\n'", "/a/b "},                            // spaces are part of the name
      {"printf '/a/\\377.exe\\n'", "/a/\xEF\xBF\xBD.exe"},       // invalid UTF-8 replaced
      {"/usr/bin/head -c 20000 /dev/zero | /usr/bin/tr '\\0' a", std::nullopt},  // too long
  };
  for (const Case& c : cases) {
    install("zenity", c.body);
    EXPECT_EQ(tp::choose_file_to_open("t", kRunnerFilters), c.expected) << c.body;
  }
}

TEST_F(FileDialog, KdialogIsTheFallbackWhenZenityIsMissing) {
  install("kdialog", "printf '/home/p/runner.exe\\n'");
  EXPECT_EQ(tp::choose_file_to_open("Pick", kRunnerFilters), "/home/p/runner.exe");
  EXPECT_EQ(recorded_args("kdialog"),
            "--title\nPick\n--getopenfilename\n.\n*.exe|Executables (*.exe)\n*|All Files (*.*)\n");
}

TEST_F(FileDialog, ACancelledZenityDoesNotOpenASecondDialog) {
  install("zenity", "exit 1");
  install("kdialog", "printf '/x\\n'");
  EXPECT_EQ(tp::choose_file_to_open("t", kRunnerFilters), std::nullopt);
  EXPECT_FALSE(recorded_args("kdialog"));
}

TEST_F(FileDialog, NoChooserProgramGivesNoPath) {
  EXPECT_EQ(tp::choose_file_to_open("t", kRunnerFilters), std::nullopt);
}

TEST_F(FileDialog, WithoutAnyChooserTheOutcomeSaysSo) {
  EXPECT_EQ(tp::run_open_file_dialog("t", kRunnerFilters).kind, tp::DialogOutcome::Kind::NoChooser);
  install("zenity", "exit 1");
  EXPECT_EQ(tp::run_open_file_dialog("t", kRunnerFilters).kind, tp::DialogOutcome::Kind::Closed);
}

// The answer is what the chooser wrote before it exited: a program it left
// running with its output open holds nothing up.
TEST_F(FileDialog, TheReadEndsWhenTheChooserExits) {
  install("zenity", "printf '/games/r.exe\\n'; /bin/sleep 60 &\necho $! > '" + (dir_ / "left").string() + "'");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tp::choose_file_to_open("t", kRunnerFilters), "/games/r.exe");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::ifstream left(dir_ / "left");
  int pid = 0;
  left >> pid;
  if (pid > 0) ::kill(pid, SIGKILL);
}

// A dialog on its own thread: its outcome arrives once it closes, and
// dropping it while it is open ends the chooser and what it started.
TEST_F(FileDialog, ADialogOnItsThreadEndsWithItsOwner) {
  install("zenity", "printf '/a/b.exe\\n'");
  auto dialog = tp::OpenFileDialog::start("t", kRunnerFilters);
  ASSERT_TRUE(dialog) << dialog.error().chain();
  std::optional<tp::DialogOutcome> outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(outcome = (*dialog)->outcome()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, tp::DialogOutcome::Kind::Chosen);
  EXPECT_EQ(outcome->path, "/a/b.exe");

  const fs::path pid_file = dir_ / "pids";
  install("zenity", "/bin/sleep 60 &\necho $! $$ > '" + pid_file.string() + "'\nexec /bin/sleep 60");
  auto hanging = tp::OpenFileDialog::start("t", kRunnerFilters);
  ASSERT_TRUE(hanging);
  int child = 0, chooser = 0;
  for (int i = 0; i < 500 && child == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(pid_file) >> child >> chooser;
  }
  ASSERT_GT(child, 0);
  EXPECT_FALSE((*hanging)->outcome());
  const auto start = std::chrono::steady_clock::now();
  hanging->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(tovrik::testing::wait_until_ended(chooser));
  EXPECT_TRUE(tovrik::testing::wait_until_ended(child));
}
