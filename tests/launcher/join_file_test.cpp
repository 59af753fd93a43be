// The join file: the record built from an entry and the profile, its exact
// bytes, and its replacement on disk (private, never half-written, no
// temporary file left behind).
#include "launcher/join/join_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/servers/direct_target.h"
#include "tests/support/unit/game_folder.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;
namespace fs = std::filesystem;

namespace {

// Follows a join file through its three steps: build_auto_join fills a record from the server
// entry, password and profile, serialize_auto_join turns it into JSON text, and write_join_file
// puts that text on disk. The first tests compare records and exact bytes without touching a disk;
// the write test uses plain text in a temporary folder, since the writer does not depend on the
// content. The record carries the time it was built, so a test of exact bytes must set
// created_unix itself before serializing.
constexpr const char* kUid = "0123456789abcdef0123456789abcdef";

// The values are untidy on purpose: padding to trim, quotes and a backslash to escape, a UID in
// mixed case, and two presets sharing the id c2.
tl::LauncherProfile profile_with_characters() {
  tl::LauncherProfile p;
  p.display_name = "  Kes \"K\" \\ Ólafsdóttir ";
  p.player_uid = " 0123456789ABCDEF0123456789abcdef ";
  p.characters = {{"c1", "First", " 0x9C9EFFD8\t", ""}, {"c2", "Second", "mp_f_freemode_01", ""},
                  {"c2", "Shadowed", "never", ""}};
  return p;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so names are sorted before a comparison.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(JoinFile, ExactBytesForAddressRoomCodeAndCharacter) {
  tl::LauncherProfile profile = profile_with_characters();

  tl::ServerEntry dedicated;
  dedicated.name = "Night Shift \"EU\"";
  dedicated.address = "203.0.113.7:27025";
  dedicated.room_code = "QX7-K2M";
  dedicated.relay_addr = "198.51.100.2:27019";
  dedicated.dedicated = true;
  profile.selected_character_id = "c1";
  tl::AutoJoin a = tl::build_auto_join(dedicated, "pa\\ss", profile);
  // Overwrites the build time, which would differ on each run and break the byte comparison.
  a.created_unix = 1767225600;
  auto bytes = tl::serialize_auto_join(a);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"mode\": \"dedicated\",\n"
            "  \"server_name\": \"Night Shift \\\"EU\\\"\",\n"
            "  \"address\": \"203.0.113.7:27025\",\n"
            "  \"room_code\": \"QX7-K2M\",\n"
            "  \"password\": \"pa\\\\ss\",\n"
            "  \"display_name\": \"Kes \\\"K\\\" \\\\ Ólafsdóttir\",\n"
            "  \"player_uid\": \"0123456789abcdef0123456789abcdef\",\n"
            "  \"character_model_hash\": \"0x9C9EFFD8\",\n"
            "  \"relay_addr\": \"198.51.100.2:27019\",\n"
            "  \"created_unix\": 1767225600\n"
            "}");

  // A room code typed into the direct-connect box; of two presets with the
  // selected id the first in list order is used.
  auto room = tl::direct_join_entry(tl::parse_direct_target("qx7 k2m", " secret "));
  profile.selected_character_id = "c2";
  // White space only, so the file gets the fallback name "Player".
  profile.display_name = " \t ";
  tl::AutoJoin r = tl::build_auto_join(room.entry, room.password, profile);
  r.created_unix = 7;
  bytes = tl::serialize_auto_join(r);
  ASSERT_TRUE(bytes.ok());
  // "qx7 k2m" comes out as QX7-K2M, which also names the server. With no address or relay known,
  // those keys stay in the file with empty values.
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"schema\": 1,\n"
            "  \"mode\": \"room_code\",\n"
            "  \"server_name\": \"Room QX7-K2M\",\n"
            "  \"address\": \"\",\n"
            "  \"room_code\": \"QX7-K2M\",\n"
            "  \"password\": \"secret\",\n"
            "  \"display_name\": \"Player\",\n"
            "  \"player_uid\": \"0123456789abcdef0123456789abcdef\",\n"
            "  \"character_model_hash\": \"mp_f_freemode_01\",\n"
            "  \"relay_addr\": \"\",\n"
            "  \"created_unix\": 7\n"
            "}");
  EXPECT_EQ(kUid, r.player_uid);
}

TEST(JoinFile, ModeCharacterAndIdentityRules) {
  tl::LauncherProfile profile = profile_with_characters();
  profile.player_uid = "abc123";  // too short: a fresh UID goes into the file

  struct Case {
    bool dedicated;
    std::string address;
    std::string room_code;
    const char* mode;
  };
  // A dedicated entry with a non-blank address gives "dedicated"; otherwise a non-blank room code
  // gives "room_code", and what remains is "direct". In the second row the address is only white
  // space, so ABC-DEF decides; in the last row both are blank, so even a dedicated entry ends as
  // "direct".
  const std::vector<Case> cases = {
      {true, "10.0.0.1:27025", "", "dedicated"},
      {true, " \t", "ABC-DEF", "room_code"},
      {false, "10.0.0.1:27025", "ABC-DEF", "room_code"},
      {false, "10.0.0.1:27025", "", "direct"},
      {true, "  ", " ", "direct"},
  };
  for (const auto& c : cases) {
    tl::ServerEntry e;
    e.dedicated = c.dedicated;
    e.address = c.address;
    e.room_code = c.room_code;
    const auto j = tl::build_auto_join(e, "", profile);
    EXPECT_EQ(j.mode, c.mode) << c.address << "|" << c.room_code;
    // Blankness matters only for choosing the mode: an address of " \t" is still copied as it is.
    EXPECT_EQ(j.address, c.address);
    EXPECT_EQ(j.room_code, c.room_code);
  }

  const auto before = std::chrono::system_clock::now();
  tl::AutoJoin j = tl::build_auto_join(tl::ServerEntry{}, "", profile);
  // Rounded down to whole seconds like created_unix, so a build within the same second passes. The
  // 5 seconds above it leave room for a slow machine.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(j.created_unix, static_cast<std::uint64_t>(secs));
  EXPECT_LE(j.created_unix, static_cast<std::uint64_t>(secs) + 5);
  EXPECT_EQ(j.player_uid.size(), 32u);
  EXPECT_EQ(j.player_uid.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The fresh UID goes into the record only; the profile keeps its short one.
  EXPECT_EQ(profile.player_uid, "abc123");
  EXPECT_EQ(j.character_model_hash, "");  // nothing selected

  profile.selected_character_id = "C1";  // ids match exactly, case included
  EXPECT_EQ(tl::build_auto_join(tl::ServerEntry{}, "", profile).character_model_hash, "");
  profile.selected_character_id = "c1";
  profile.characters.clear();
  // The selected id now points to a preset that is gone, which gives an empty hash rather than an
  // error.
  EXPECT_EQ(tl::build_auto_join(tl::ServerEntry{}, "", profile).character_model_hash, "");
}

TEST(JoinFile, WriteIsPrivateAtomicAndLeavesNoTemporaryFile) {
  tt::TempFolder dir("tovrik-join-file");
  const fs::path data = dir / "game/tovrikStuff";
  const fs::path target = data / "auto_join.json";

  // The folder is created when missing.
  ASSERT_TRUE(tl::write_join_file(target.string(), "{\n  \"schema\": 1\n}").ok());
  EXPECT_EQ(tt::read_file(target), "{\n  \"schema\": 1\n}");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_names(data), std::vector<std::string>{"auto_join.json"});

  // Replacing an existing, world-readable file gives a private one as well.
  ::chmod(target.c_str(), 0644);
  // Rewriting the file in place would keep its 0644 mode, so the check for 0600 below also shows
  // that the mode is set on replacement.
  ASSERT_TRUE(tl::write_join_file(target.string(), "second").ok());
  EXPECT_EQ(tt::read_file(target), "second");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_names(data), std::vector<std::string>{"auto_join.json"});

  // A target that cannot be replaced (a folder with something in it): the
  // write fails and leaves neither a temporary file nor a changed target.
  const fs::path blocked = dir / "blocked";
  // The inner folder keeps the target from being removed as an empty folder, and its survival
  // shows below that the target was left alone.
  fs::create_directories(blocked / "auto_join.json" / "inside");
  EXPECT_FALSE(tl::write_join_file((blocked / "auto_join.json").string(), "third").ok());
  EXPECT_EQ(folder_names(blocked), std::vector<std::string>{"auto_join.json"});
  EXPECT_TRUE(fs::is_directory(blocked / "auto_join.json" / "inside"));
}

TEST(JoinFile, TextsThatAreNotUtf8AreASerializationError) {
  tl::AutoJoin j;
  // The byte FF occurs nowhere in valid UTF-8. The failure must come back as a result the caller
  // can test, not as an exception or altered text.
  j.server_name = "bad \xff name";
  EXPECT_FALSE(tl::serialize_auto_join(j).ok());
}
