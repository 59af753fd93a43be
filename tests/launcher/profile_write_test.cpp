// Writing the profile file: its exact layout, what survives a round trip,
// and that no failure ever costs the player the file that was there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/model/host_config.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "launcher/model/profile_writer.h"
#include "tests/support/unit/file_size_limit.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/refused_calls.h"
#include "tests/support/unit/temp_home.h"

namespace fs = std::filesystem;
using namespace tovrik::launcher;
using tovrik::Status;
using tovrik::testing::read_file;
using tovrik::testing::source_dir;
using tovrik::testing::TempHome;
using tovrik::testing::write_file;

namespace {

// A profile with every list filled and every field away from its default
// (the host password empty: its protected form differs on every write).
LauncherProfile full_profile() {
  LauncherProfile p;
  p.display_name = "Zoë \"Z\"\tS";
  p.player_uid = "0123456789abcdef0123456789abcdef";
  p.favorite_servers = {
      {"Night Owls", "203.0.113.7:27025", "", "198.51.100.10:27019", true, true, "weekends"},
      {"Lobby", "", "JTS-0H0", "198.51.100.20:27019", false, false, ""},
  };
  p.friends = {{"Mira", "fedcba9876543210fedcba9876543210", "Night Owls", "203.0.113.7:27025", "a/b"}};
  p.characters = {default_character_preset(), {"char-1a2b3c4d", "Racer", "0x1A2B", "\x01\x1f\b\f\n\r\\ \x7f"}};
  p.selected_character_id = "char-1a2b3c4d";
  p.runner_exe_path = "/games/runner.exe";
  p.runner_launch_args = "-windowed";
  p.install_mode = InstallMode::VersionDll;
  p.custom_relays = {"relay.example:27019"};
  p.host_config = default_host_config();
  p.host_config.name = "Test Server";
  p.host_config.max_players = 12;
  p.host_config.friendly_fire = true;
  p.host_config.admins = "alice, bob";
  p.host_config.autosave_secs = 18446744073709551615ull;
  p.auto_check_updates = false;
  return p;
}

class ProfileWrite : public ::testing::Test {
 protected:
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  TempHome home_;
  fs::path path_ = home_.root() / "profile" / "tovrik_online_profile.json";
};

TEST_F(ProfileWrite, FullProfileMatchesGoldenBytes) {
  ASSERT_TRUE(write_profile_file(path_.string(), full_profile()));
  const fs::path golden = source_dir() / "tests" / "golden" / "launcher_profile_full.json";
  if (std::getenv("TOVRIK_UPDATE_GOLDEN")) fs::copy_file(path_, golden, fs::copy_options::overwrite_existing);
  EXPECT_EQ(read_file(path_), read_file(golden));
}

TEST_F(ProfileWrite, EmptyListsAndNoSelection) {
  LauncherProfile p = default_profile();
  p.player_uid = "0123456789abcdef0123456789abcdef";
  p.characters.clear();
  p.selected_character_id.reset();
  p.host_config.master_relays.clear();
  auto text = render_profile_json(p);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("  \"favorite_servers\": [],\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("  \"characters\": [],\n  \"selected_character_id\": null,\n"), std::string::npos);
  EXPECT_NE(text->find("    \"master_relays\": [],\n"), std::string::npos);
  EXPECT_EQ(text->back(), '}');
}

TEST_F(ProfileWrite, RoundTripsEqual) {
  LauncherProfile full = full_profile();
  full.display_name = "Zoë";  // clean names survive loading unchanged
  full.host_config.password = "s3cret pass";
  full.host_config.name = "  spaced  ";
  full.host_config.master_relays.clear();

  LauncherProfile defaults = default_profile();
  for (const LauncherProfile& p : {full, defaults}) {
    ASSERT_TRUE(write_profile_file(path_.string(), p));
    const LauncherProfile back = load_profile(path_.string());
    EXPECT_TRUE(profile_equal(back, p));
    // Writing what was read gives the same text again (apart from the
    // password's fresh nonce, which the first profile has).
    if (p.host_config.password.empty()) {
      const std::string first = read_file(path_);
      ASSERT_TRUE(write_profile_file(path_.string(), back));
      EXPECT_EQ(read_file(path_), first);
    }
  }
}

TEST_F(ProfileWrite, MissingPasswordRequiredIsWrittenAsFalse) {
  fs::create_directories(path_.parent_path());
  write_file(path_, R"({"favorite_servers":[{"name":"A","address":"","room_code":"R","relay_addr":"",)"
                    R"("is_dedicated":false,"notes":"","extra":{"x":1}}],"unknown":1})");
  ASSERT_TRUE(write_profile_file(path_.string(), load_profile(path_.string())));
  const std::string text = read_file(path_);
  EXPECT_NE(text.find("\"password_required\": false"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("unknown"), std::string::npos);
}

TEST_F(ProfileWrite, CreatesPrivateFoldersAndFile) {
  const fs::path deep = home_.root() / "a" / "b" / "tovrik_online_profile.json";
  ASSERT_TRUE(write_profile_file(deep.string(), default_profile()));
  EXPECT_EQ(mode_of(home_.root() / "a"), 0700u);
  EXPECT_EQ(mode_of(deep.parent_path()), 0700u);
  EXPECT_EQ(mode_of(deep), 0600u);
}

TEST_F(ProfileWrite, BareNameGoesToTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(home_.root());
  const Status st = write_profile_file("tovrik_online_profile.json", default_profile());
  fs::current_path(before);
  ASSERT_TRUE(st);
  EXPECT_TRUE(fs::is_regular_file(home_.root() / "tovrik_online_profile.json"));
}

TEST_F(ProfileWrite, FailuresLeaveTheOldFile) {
  ASSERT_TRUE(write_profile_file(path_.string(), full_profile()));
  const std::string old = read_file(path_);
  LauncherProfile big = default_profile();
  big.runner_launch_args = std::string(200000, 'x');

  // A write cut short part way, as on a full disk.
  const Status cut = [&] {
    tovrik::testing::FileSizeLimit limit(8192);
    return write_profile_file(path_.string(), big);
  }();
  ASSERT_FALSE(cut);
  EXPECT_EQ(read_file(path_), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(path_.parent_path()), fs::directory_iterator()), 1);

  // A folder part that is a file: nothing is created or written.
  const fs::path blocked = path_.parent_path() / "tovrik_online_profile.json" / "x.json";
  EXPECT_FALSE(write_profile_file(blocked.string(), big));
  EXPECT_EQ(read_file(path_), old);
}

TEST_F(ProfileWrite, FolderAtThePathIsLeftAlone) {
  fs::create_directories(path_ / "inside");
  const Status st = write_profile_file(path_.string(), default_profile());
  ASSERT_FALSE(st);
  EXPECT_TRUE(fs::is_directory(path_ / "inside"));
  EXPECT_FALSE(fs::exists(path_.string() + ".bad"));
}

TEST_F(ProfileWrite, UnloadableFileIsKeptBesideBeforeItIsReplaced) {
  fs::create_directories(path_.parent_path());
  const std::string later_version = R"({"display_name":"Ann","install_mode":"some_future_mode"})";
  write_file(path_, later_version);
  const LauncherProfile loaded = load_profile(path_.string());  // the default profile
  EXPECT_EQ(loaded.display_name, "Player");

  ASSERT_TRUE(write_profile_file(path_.string(), loaded));
  const std::string kept = path_.string() + ".bad";
  EXPECT_EQ(read_file(kept), later_version);
  EXPECT_EQ(load_profile(path_.string()).player_uid, loaded.player_uid);

  // A loadable file is simply replaced.
  ASSERT_TRUE(write_profile_file(path_.string(), loaded));
  EXPECT_FALSE(fs::exists(path_.string() + ".bad.2"));

  // A second broken file never overwrites the first kept copy.
  write_file(path_, "{ broken");
  ASSERT_TRUE(write_profile_file(path_.string(), loaded));
  EXPECT_EQ(read_file(kept), later_version);
  EXPECT_EQ(read_file(path_.string() + ".bad.2"), "{ broken");
}

// While saves keep failing (here cut short, as on a full disk) the broken
// file is kept once, not once per attempt; and a thousand kept copies do not
// stop the next save.
TEST_F(ProfileWrite, KeptCopiesAreNotRepeatedAndNeverRunOut) {
  fs::create_directories(path_.parent_path());
  write_file(path_, "{ broken");
  LauncherProfile big = default_profile();
  big.runner_launch_args = std::string(200000, 'x');
  {
    tovrik::testing::FileSizeLimit limit(8192);
    ASSERT_FALSE(write_profile_file(path_.string(), big));
    ASSERT_FALSE(write_profile_file(path_.string(), big));
  }
  EXPECT_EQ(read_file(path_.string() + ".bad"), "{ broken");
  EXPECT_FALSE(fs::exists(path_.string() + ".bad.2"));

  for (int i = 2; i <= 1000; ++i) write_file(path_.string() + ".bad." + std::to_string(i), "older");
  write_file(path_, "{ broken once more");
  ASSERT_TRUE(write_profile_file(path_.string(), default_profile()));
  EXPECT_EQ(read_file(path_.string() + ".bad.1001"), "{ broken once more");
}

// A file the reader would refuse (over its 16 MiB) is never written: the old
// file stays, and the error says why.
TEST_F(ProfileWrite, AProfileTooLargeToReadBackIsNotWritten) {
  ASSERT_TRUE(write_profile_file(path_.string(), full_profile()));
  const std::string old = read_file(path_);
  LauncherProfile huge = full_profile();
  huge.host_config.description = std::string(kMaxProfileFileBytes, 'd');
  const Status st = write_profile_file(path_.string(), huge);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().chain().find("more than the 16777216 a profile may hold"), std::string::npos)
      << st.error().chain();
  EXPECT_EQ(read_file(path_), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(path_.parent_path()), fs::directory_iterator()), 1);
}

// A portable install on a FAT stick, which has no hard links: an unloadable
// profile is still kept beside before it is replaced, and the host
// password's first key file is still made.
TEST_F(ProfileWrite, SavingNeedsNoHardLinks) {
  fs::create_directories(path_.parent_path());
  write_file(path_, "{ broken");
  LauncherProfile p = default_profile();
  p.host_config.password = "secret";
  EXPECT_TRUE(tovrik::testing::in_child_refusing(tovrik::testing::hard_links_refused(), [&] {
    const Status st = write_profile_file(path_.string(), p);
    EXPECT_TRUE(st) << st.error().chain();
    EXPECT_EQ(read_file(path_.string() + ".bad"), "{ broken");
    const LauncherProfile loaded = load_profile(path_.string());
    EXPECT_EQ(loaded.player_uid, p.player_uid);
    EXPECT_EQ(loaded.host_config.password, "secret");
    EXPECT_EQ(fs::file_size(home_.data_home() / "tovrik-online" / "host-password.key"), 32u);
    return !::testing::Test::HasFailure();
  }));
}

// A profile kept elsewhere (a dotfile repository) and linked here is written
// where it lives, atomically in that folder, and stays linked.
TEST_F(ProfileWrite, ALinkedProfileIsWrittenThroughTheLink) {
  const fs::path repo = home_.root() / "dotfiles";
  fs::create_directories(repo);
  fs::create_directories(path_.parent_path());
  write_file(repo / "launcher.json", "{ hand edited, broken");
  fs::create_symlink("../dotfiles/launcher.json", path_);

  const LauncherProfile profile = full_profile();
  ASSERT_TRUE(write_profile_file(path_.string(), profile));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(*parse_profile(read_file(repo / "launcher.json")), profile);
  EXPECT_EQ(mode_of(repo / "launcher.json"), 0600u);
  // The broken file it replaced is kept beside it, not beside the link.
  EXPECT_EQ(read_file(repo / "launcher.json.bad"), "{ hand edited, broken");
  EXPECT_FALSE(fs::exists(path_.string() + ".bad"));

  LauncherProfile changed = profile;
  changed.display_name = "Changed";
  ASSERT_TRUE(write_profile_file(path_.string(), changed));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(load_profile(path_.string()).display_name, "Changed");
  EXPECT_EQ(std::distance(fs::directory_iterator(repo), fs::directory_iterator()), 2);  // no temporary left
}

}  // namespace
