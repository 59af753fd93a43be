// Screenshot-capture mode run as a player's machine would run it: the real
// launcher on a virtual display writes its window, filled with the sample
// data, as a PNG, prints one result line and closes by itself, touching
// nothing else: no profile, no toolkit file, no release check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/png_decode.h"
#include "tests/support/unit/standin_programs.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::string> result_lines(LineLog& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.all()) {
    if (line.rfind("CAPTURE_DEMO_", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::uint32_t rgb_at(const DecodedPng& png, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &png.rgba[(std::size_t(y) * png.width + x) * 4];
  return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[2]);
}

TEST(CaptureMode, WritesTheWindowAsAPngWithTheThemeAndNothingElse) {
  StandinPrograms standins;
  standins.add("curl", "echo called >> \"$DIR/curl-calls\"\nexit 22\n");
  const std::string profile = "{\n  \"display_name\": \"Kept As Is\",\n  \"auto_check_updates\": true\n}";

  // The picture goes into a folder that does not exist yet.
  LauncherWindow window({.args = {"--capture-demo", "{root}/work/shots/demo.png"},
                         .profile_json = profile,
                         .wait_for_window = false});
  auto status = window.wait_exit(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  window.out().wait_finished(5s);
  window.err().wait_finished(5s);

  const fs::path shot = window.work_dir() / "shots" / "demo.png";
  EXPECT_EQ(result_lines(window.out()),
            std::vector<std::string>{"CAPTURE_DEMO_SAVED=" + shot.string() + " 1280x800"});
  EXPECT_TRUE(result_lines(window.err()).empty());

  auto png = decode_png_file(shot.string());
  ASSERT_TRUE(png) << png.error().chain();
  ASSERT_EQ(png->width, 1280u);
  ASSERT_EQ(png->height, 800u);
  EXPECT_EQ(rgb_at(*png, 900, 8), 0x10151du) << "header bar";
  EXPECT_EQ(rgb_at(*png, 236, 24), 0x112e32u) << "the current tab's button";
  EXPECT_EQ(rgb_at(*png, 700, 66), 0x0d1117u) << "status strip";
  EXPECT_EQ(rgb_at(*png, 794, 760), 0x0d1117u) << "page, between the server table and the join panel";
  for (std::size_t i = 3; i < png->rgba.size(); i += 4) {
    if (png->rgba[i] != 255) {
      ADD_FAILURE() << "pixel " << i / 4 << " is not opaque";
      break;
    }
  }

  // Only the picture was written, the profile kept its bytes, and no
  // release check ran although the profile asks for one at start.
  EXPECT_EQ(files_under(window.work_dir()), std::vector<fs::path>{shot});
  EXPECT_EQ(read_file(window.profile_path()), profile);
  EXPECT_EQ(files_under(window.config_home()), std::vector<fs::path>{window.profile_path()});
  EXPECT_FALSE(standins.read_lines("curl-calls"));
}

TEST(CaptureMode, APathUnderARegularFileIsOneErrorLineAndNoFile) {
  LauncherWindow window({.args = {"--capture-demo", "{root}/work/taken/demo.png"},
                         .files = {{"work/taken", "a file, not a folder"}},
                         .wait_for_window = false});
  auto status = window.wait_exit(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
  window.out().wait_finished(5s);
  window.err().wait_finished(5s);

  auto errors = result_lines(window.err());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("CAPTURE_DEMO_ERROR=", 0), 0u) << errors[0];
  EXPECT_GT(errors[0].size(), std::string("CAPTURE_DEMO_ERROR=").size());
  EXPECT_TRUE(result_lines(window.out()).empty());
  EXPECT_EQ(files_under(window.work_dir()), std::vector<fs::path>{window.work_dir() / "taken"});
}

}  // namespace
}  // namespace tovrik::testing
