// The Settings pill's verdict on the runner path, over fixture files.
#include "launcher/join/runner_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/unit/game_folder.h"

namespace fs = std::filesystem;
namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;

// Writes one fixture per kind of path into a temporary folder, then checks a table that pairs each
// path text with the status runner_path_status must give it.
TEST(RunnerPathStatus, EachKindOfPath) {
  const tt::TempFolder dir("runner-pill");
  // PE32+ headers, e_lfanew 64: built for Windows (2) and for a console (14).
  tt::write_file(dir / "game.exe", tt::pe_image(64, 0x20B, 2, 512));
  // Same image as game.exe but for the 14, so the differing verdict must come from the file's
  // headers.
  tt::write_file(dir / "console.exe", tt::pe_image(64, 0x20B, 14, 512));
  fs::create_directory(dir / "folder.exe");
  // Nothing creates gone.exe, so this link dangles and counts as Missing, while link.exe leads to
  // a real program and is Found.
  fs::create_symlink(dir / "gone.exe", dir / "broken.exe");
  fs::create_symlink(dir / "game.exe", dir / "link.exe");

  struct Case {
    std::string path;
    tl::RunnerPathStatus expected;
  };
  // Blank text is NotSet; spaces around a real path are ignored.
  const Case cases[] = {
      {"", tl::RunnerPathStatus::NotSet},
      {"  \t ", tl::RunnerPathStatus::NotSet},
      {(dir / "folder.exe").string(), tl::RunnerPathStatus::Missing},
      {(dir / "broken.exe").string(), tl::RunnerPathStatus::Missing},
      {(dir / "absent.exe").string(), tl::RunnerPathStatus::Missing},
      {(dir / "console.exe").string(), tl::RunnerPathStatus::ConsoleExecutable},
      {"  " + (dir / "game.exe").string() + " ", tl::RunnerPathStatus::Found},
      {(dir / "link.exe").string(), tl::RunnerPathStatus::Found},
  };
  for (const Case& c : cases) EXPECT_EQ(tl::runner_path_status(c.path), c.expected) << c.path;
}
