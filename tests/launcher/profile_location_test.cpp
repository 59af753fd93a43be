// Where the profile file is looked for: next to the launcher first, then by
// the environment, APPDATA, XDG_CONFIG_HOME, HOME, and the working folder.
#include "launcher/model/profile_location.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/unit/files.h"
#include "tests/support/unit/temp_home.h"

namespace fs = std::filesystem;
using tovrik::launcher::profile_path_for;
using tovrik::testing::TempHome;
using tovrik::testing::write_file;

namespace {

// No executable path is passed, so the variables alone decide the result.
TEST(ProfileLocation, EnvironmentOrder) {
  TempHome env;
  const std::string root = env.root().string();
  const std::string app = root + "/app";

  struct Case {
    const char* what;
    // nullopt stands for a variable that is not set, as distinct from one set to an empty or blank
    // text. Both are passed over.
    std::optional<std::string> appdata, xdg, home;
    std::string expected;
  };
  // Blankness is tested without changing the value: " " falls through to XDG_CONFIG_HOME, while "
  // " + app is used with its space. The folder is TovrikOnline under APPDATA but tovrik-online
  // under the other two, and HOME also gets .config in between.
  const Case cases[] = {
      {"APPDATA first", app, root + "/x", root + "/h", app + "/TovrikOnline/tovrik_online_profile.json"},
      {"APPDATA with a leading space kept", " " + app, root + "/x", std::nullopt,
       " " + app + "/TovrikOnline/tovrik_online_profile.json"},
      {"blank APPDATA skipped", std::string(" "), root + "/x", root + "/h",
       root + "/x/tovrik-online/tovrik_online_profile.json"},
      {"XDG_CONFIG_HOME", std::nullopt, root + "/x", root + "/h",
       root + "/x/tovrik-online/tovrik_online_profile.json"},
      {"HOME", std::nullopt, std::string(""), root + "/h",
       root + "/h/.config/tovrik-online/tovrik_online_profile.json"},
      {"not valid UTF-8 counts as absent", std::string("\xff"), std::nullopt, root + "/h",
       root + "/h/.config/tovrik-online/tovrik_online_profile.json"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, "tovrik_online_profile.json"},
  };
  for (const auto& c : cases) {
    // All three are set for every row, so nothing carries over from the row before.
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(profile_path_for(std::nullopt), c.expected) << c.what;
  }
}

TEST(ProfileLocation, EntryNextToTheExecutableWins) {
  TempHome env;
  env.set("APPDATA", (env.root() / "app").string());
  const fs::path bin = env.root() / "bin";
  fs::create_directories(bin);
  // The launcher itself is never created; only the folder part of its path matters.
  const std::string exe = (bin / "tovrik-online-launcher").string();
  const std::string beside = (bin / "tovrik_online_profile.json").string();

  // Nothing lies beside the launcher yet, so APPDATA decides, though its folder does not exist
  // either.
  EXPECT_EQ(profile_path_for(exe), (env.root() / "app/TovrikOnline/tovrik_online_profile.json").string());
  write_file(beside, "{}");
  EXPECT_EQ(profile_path_for(exe), beside);
  fs::remove(beside);
  fs::create_directory(beside);  // anything of that name counts, a folder too
  EXPECT_EQ(profile_path_for(exe), beside);
}

}  // namespace
