// The host password in the profile file: never in the clear, back in the
// clear after loading, and a lost key costs the password, not the profile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "launcher/model/host_password.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "launcher/model/profile_writer.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/temp_home.h"

namespace fs = std::filesystem;
using namespace tovrik::launcher;
using tovrik::testing::read_file;
using tovrik::testing::TempHome;
using tovrik::testing::write_file;

namespace {

class HostPassword : public ::testing::Test {
 protected:
  LauncherProfile profile_with(const std::string& password) {
    LauncherProfile p = default_profile();
    p.display_name = "Ann";
    p.host_config.password = password;
    return p;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  TempHome home_;
  fs::path path_ = home_.config_home() / "tovrik-online" / "tovrik_online_profile.json";
  fs::path key_ = home_.data_home() / "tovrik-online" / "host-password.key";
};

TEST_F(HostPassword, StoredProtectedAndReadBack) {
  const std::string secret = "correct horse \"battery\" ✓";
  ASSERT_TRUE(write_profile_file(path_.string(), profile_with(secret)));
  const std::string bytes = read_file(path_);
  EXPECT_EQ(bytes.find("horse"), std::string::npos);
  EXPECT_EQ(bytes.find("battery"), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\"password\": \"") + std::string(kProtectedPasswordPrefix)), std::string::npos);

  EXPECT_EQ(mode_of(key_), 0600u);
  EXPECT_EQ(mode_of(key_.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key_), 32u);

  EXPECT_EQ(load_profile(path_.string()).host_config.password, secret);

  // The key is made once: a second save keeps it and still reads back.
  const std::string key_bytes = read_file(key_);
  ASSERT_TRUE(write_profile_file(path_.string(), profile_with("other")));
  EXPECT_EQ(read_file(key_), key_bytes);
  EXPECT_EQ(load_profile(path_.string()).host_config.password, "other");
}

TEST_F(HostPassword, PlainValueLoadsAsPlainAndIsProtectedOnSave) {
  fs::create_directories(path_.parent_path());
  write_file(path_, R"({"display_name":"Ann","host_config":{"password":"typed by hand"}})");
  const LauncherProfile p = load_profile(path_.string());
  EXPECT_EQ(p.host_config.password, "typed by hand");
  EXPECT_EQ(p.display_name, "Ann");
  ASSERT_TRUE(write_profile_file(path_.string(), p));
  EXPECT_EQ(read_file(path_).find("typed by hand"), std::string::npos);
}

TEST_F(HostPassword, UnopenableValueLoadsAsEmptyAndKeepsTheProfile) {
  ASSERT_TRUE(write_profile_file(path_.string(), profile_with("secret")));
  const std::string file = read_file(path_);

  // The key file replaced by another key (another user's, a reinstall).
  write_file(key_, std::string(32, '\x5a'));
  LauncherProfile p = load_profile(path_.string());
  EXPECT_EQ(p.host_config.password, "");
  EXPECT_EQ(p.display_name, "Ann");

  // The key file lost.
  fs::remove(key_);
  p = load_profile(path_.string());
  EXPECT_EQ(p.host_config.password, "");
  EXPECT_EQ(p.display_name, "Ann");
  EXPECT_FALSE(fs::exists(key_));  // loading makes no key

  // Damaged protected text.
  EXPECT_EQ(reveal_host_password(std::string(kProtectedPasswordPrefix) + "!!not base64!!"), "");
  EXPECT_EQ(reveal_host_password(std::string(kProtectedPasswordPrefix)), "");
}

TEST_F(HostPassword, WithoutAKeyPlaceTheSaveFailsAndNothingLeaks) {
  ASSERT_TRUE(write_profile_file(path_.string(), profile_with("")));
  const std::string before = read_file(path_);
  home_.set("XDG_DATA_HOME", std::nullopt);
  home_.set("HOME", std::nullopt);

  const tovrik::Status st = write_profile_file(path_.string(), profile_with("secret"));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().chain().find("host password"), std::string::npos) << st.error().chain();
  EXPECT_EQ(read_file(path_), before);

  // An empty password needs no key.
  EXPECT_TRUE(write_profile_file(path_.string(), profile_with("")));
}

// A key file that cannot be used does not stop saving: it is kept aside, a
// new key made, and the player told that what the old key sealed is lost.
TEST_F(HostPassword, AnUnusableKeyFileIsSetAsideAndANewKeyMade) {
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  const Damage damages[] = {
      {"empty", [&] { write_file(key_, ""); }},
      {"31 bytes", [&] { write_file(key_, std::string(31, 'k')); }},
      {"33 bytes", [&] { write_file(key_, std::string(33, 'k')); }},
      {"a folder", [&] { fs::create_directories(key_); }},
      {"a dangling link", [&] { fs::create_symlink(key_.parent_path() / "gone", key_); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(key_.c_str(), 0600), 0); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    fs::remove_all(key_.parent_path());
    fs::create_directories(key_.parent_path());
    d.make();
    ProfileWriteNotes notes;
    const tovrik::Status st = write_profile_file(path_.string(), profile_with("secret"), &notes);
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_NE(notes.notice.find("could not be kept and must be typed again"), std::string::npos) << notes.notice;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key_)));
    EXPECT_EQ(fs::file_size(key_), 32u);
    EXPECT_TRUE(fs::exists(fs::symlink_status(key_.string() + ".bad")));  // the damaged one, kept
    EXPECT_EQ(load_profile(path_.string()).host_config.password, "secret");

    // The new key serves from now on: nothing more to say.
    ProfileWriteNotes later;
    ASSERT_TRUE(write_profile_file(path_.string(), profile_with("other"), &later));
    EXPECT_TRUE(later.notice.empty());
  }
}

// A sealed password whose key is lost or replaced is not silently dropped:
// the record says it could not be opened, saves keep it as it was (a key
// that comes back opens it again) until the host types or clears it.
TEST_F(HostPassword, AnUnopenedPasswordIsMarkedAndKeptUntilTheHostAnswers) {
  ASSERT_TRUE(write_profile_file(path_.string(), profile_with("secret")));
  const std::string own_key = read_file(key_);
  auto stored = [&] {
    auto json = nlohmann::json::parse(read_file(path_));
    return json["host_config"]["password"].get<std::string>();
  };
  const std::string sealed = stored();

  write_file(key_, std::string(32, '\x5a'));  // another key
  LauncherProfile p = load_profile(path_.string());
  EXPECT_EQ(p.host_config.password, "");
  EXPECT_TRUE(host_password_unopened(p.host_config));
  p.display_name = "Renamed";
  ASSERT_TRUE(write_profile_file(path_.string(), p));
  EXPECT_EQ(stored(), sealed);

  write_file(key_, own_key);  // the key is back
  EXPECT_EQ(load_profile(path_.string()).host_config.password, "secret");

  forget_unopened_password(p.host_config);  // the host cleared the field
  EXPECT_FALSE(host_password_unopened(p.host_config));
  ASSERT_TRUE(write_profile_file(path_.string(), p));
  EXPECT_EQ(stored(), "");
  EXPECT_FALSE(host_password_unopened(load_profile(path_.string()).host_config));
}

// A save that replaced the key file and then failed still tells the player
// what it cost: the next save finds a good key and has nothing to say.
TEST_F(HostPassword, AKeyReplacedByASaveThatThenFailsIsStillTold) {
  struct Failure {
    const char* what;
    std::function<LauncherProfile()> make;  // the profile to save, and the cause of the failure
  };
  const Failure failures[] = {
      {"too large to read back",
       [&] {
         LauncherProfile p = profile_with("secret");
         p.host_config.description = std::string(kMaxProfileFileBytes, 'd');
         return p;
       }},
      {"a file where its folder belongs",
       [&] {
         fs::create_directories(path_.parent_path().parent_path());
         write_file(path_.parent_path(), "in the way");
         return profile_with("secret");
       }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    fs::remove_all(path_.parent_path());
    fs::remove_all(key_.parent_path());
    fs::create_directories(key_.parent_path());
    write_file(key_, "");
    const LauncherProfile p = f.make();
    ProfileWriteNotes notes;
    ASSERT_FALSE(write_profile_file(path_.string(), p, &notes));
    EXPECT_NE(notes.notice.find("could not be kept and must be typed again"), std::string::npos) << notes.notice;
    EXPECT_EQ(fs::file_size(key_), 32u);  // the new key
    EXPECT_TRUE(notes.warning.empty());
  }
}

TEST_F(HostPassword, KeyFileLocation) {
  EXPECT_EQ(*host_password_key_path(), key_.string());
  home_.set("XDG_DATA_HOME", "  ");  // blank: not usable
  EXPECT_EQ(*host_password_key_path(), (home_.home() / ".local/share/tovrik-online/host-password.key").string());
}

}  // namespace
