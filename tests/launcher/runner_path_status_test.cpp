// The Settings pill's verdict on the runner path, over fixture files.
#include "launcher/join/runner_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/unit/paths.h"

namespace fs = std::filesystem;
namespace tl = tovrik::launcher;

namespace {

// A PE image header: "MZ", e_lfanew = 64, "PE\0\0", PE32+ magic and the subsystem.
std::string pe_image(std::uint16_t subsystem) {
  std::string bytes(512, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[60] = 64;
  bytes.replace(64, 4, std::string("PE\0\0", 4));
  bytes[64 + 24] = 0x0B;
  bytes[64 + 25] = 0x02;
  bytes[64 + 92] = static_cast<char>(subsystem & 0xFF);
  bytes[64 + 93] = static_cast<char>(subsystem >> 8);
  return bytes;
}

}  // namespace

TEST(RunnerPathStatus, EachKindOfPath) {
  fs::path dir = tovrik::testing::make_temp_dir("runner-pill");
  std::ofstream(dir / "game.exe", std::ios::binary) << pe_image(2);
  std::ofstream(dir / "console.exe", std::ios::binary) << pe_image(14);
  fs::create_directory(dir / "folder.exe");
  fs::create_symlink(dir / "gone.exe", dir / "broken.exe");
  fs::create_symlink(dir / "game.exe", dir / "link.exe");

  struct Case {
    std::string path;
    tl::RunnerPathStatus expected;
  };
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
  fs::remove_all(dir);
}
