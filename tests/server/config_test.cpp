/*
 * Checks how the server's TOML configuration becomes a ServerConfig: text is parsed, values are
 * normalised into their bounds, and the file loader adds the rules for missing, unreadable and
 * oversized files. Many tests build the expected result by changing a default configuration and
 * comparing the whole struct, so a field that moves unexpectedly fails too. Two kinds of bad value
 * are kept apart: a number that fits its type but lies outside the bounds is clamped, while a
 * wrong type or a number too large for the type fails the read. The file tests work in a temporary
 * folder and also check what is left on disk.
 */
#include "server/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "launcher/model/host_config.h"
#include "proto/master_relays.h"
#include "server/net/resolver.h"
#include "tests/support/unit/deadline.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/paths.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

using testing::make_temp_dir;
using testing::read_file;
using testing::write_file;

// A parse error is recorded as a failure and an empty ServerConfig is returned, because the result
// must not be dereferenced then. The caller's comparison still runs and the test goes on to its
// next case.
ServerConfig parsed_and_normalised(const std::string& text) {
  auto c = parse_server_config(text, "server.toml");
  EXPECT_TRUE(c.ok()) << text << "\n -> " << (c.ok() ? "" : c.error().chain());
  if (!c.ok()) return {};
  normalize_config(*c);
  return *c;
}

TEST(ConfigTest, TemplateMatchesGoldenFileAndReadsAsTheDefaults) {
  const std::string golden = read_file(testing::source_dir() / "tests/golden/server.toml");
  // The comparison is byte for byte, so any change to the template needs the same change in the
  // golden file.
  EXPECT_EQ(server_config_template(), golden);

  ServerConfig defaults = default_server_config();
  EXPECT_EQ(defaults.server_id, 0u);
  EXPECT_TRUE(defaults.admins.empty());
  EXPECT_EQ(defaults.master_relays.size(), 3u);
  // The loader returns the defaults when it writes the template for a missing file. If the
  // template read back differently, the second start of a server would not behave like the first.
  EXPECT_EQ(parsed_and_normalised(server_config_template()), defaults);

  // Defaults are already normal.
  ServerConfig again = defaults;
  normalize_config(again);
  EXPECT_EQ(again, defaults);
}

// A default server and a default launcher meet: the server's relays are the
// launcher's built-in ones (also what its Host tab writes), literal IPv4
// addresses on the relays' port, so a default server resolves no names.
TEST(ConfigTest, DefaultRelaysAreTheLaunchersBuiltInAddresses) {
  std::vector<std::string> builtin;
  for (const BuiltinMasterRelay& relay : kBuiltinMasterRelays) builtin.emplace_back(relay.address);
  // Comparing vectors checks the order of the relays as well as their addresses.
  EXPECT_EQ(default_server_config().master_relays, builtin);
  EXPECT_EQ(launcher::default_host_config().master_relays, builtin);
  auto from_template = parse_server_config(server_config_template(), "server.toml");
  ASSERT_TRUE(from_template.ok());
  EXPECT_EQ(from_template->master_relays, builtin);

  // The split puts entries that are already addresses in literals and those that need a lookup in
  // host_names.
  const MasterRelayEntries entries = split_master_relays(default_server_config().master_relays);
  EXPECT_TRUE(entries.host_names.empty()) << "a host name would start the resolver thread";
  ASSERT_EQ(entries.literals.size(), 3u);
  for (const platform::SocketAddr& addr : entries.literals) {
    EXPECT_EQ(addr.family(), AF_INET) << addr.to_string();
    EXPECT_EQ(addr.port(), kMasterRelayPort) << addr.to_string();
  }
}

TEST(ConfigTest, EmptyUnknownAndMisspeltKeysGiveTheDefaults) {
  // Keys are case sensitive and only count at the top level: "Name" and "NAME" are unknown keys,
  // and name inside [section] does not set the server's name. Values under unknown tables are not
  // type checked, so a text for max_players in [deep.table] is no error.
  for (const char* text : {
           "",
           "# only a comment\n",
           "Name = \"x\"\nNAME = \"y\"\nunknown = 5\nlist = [1, 2]\n[section]\nname = \"nested\"\n",
           "[[servers]]\nname = \"a\"\n[deep.table]\nmax_players = \"not checked\"\n",
       }) {
    EXPECT_EQ(parsed_and_normalised(text), default_server_config()) << text;
  }
}

TEST(ConfigTest, FileWrittenByTheLauncherKeepsDefaultsForTheOtherKeys) {
  const std::string text =
      "name = \"Ann's Server\"\n"
      "description = \"d\"\n"
      "tags = \"a,b\"\n"
      "bind_addr = \"0.0.0.0:27030\"\n"
      "public_addr = \"\"\n"
      "max_players = 8\n"
      "password = \"pw\"\n"
      "public = false\n"
      "friendly_fire = true\n"
      "fair_play_no_godmode = true\n"
      "admins = [\"0123456789abcdef0123456789abcdef\"]\n"
      "master_relays = [\"127.0.0.1:27019\"]\n"
      "db_path = \"data/x.db\"\n"
      "resources_dir = \"res\"\n"
      "autosave_secs = 30\n";
  // The empty public_addr in the file has no line below because it equals the default. Keys that
  // the text leaves out, such as the heartbeat interval, must keep their default values.
  ServerConfig want = default_server_config();
  want.name = "Ann's Server";
  want.description = "d";
  want.tags = "a,b";
  want.bind_addr = "0.0.0.0:27030";
  want.max_players = 8;
  want.password = "pw";
  // The field has a trailing underscore because public is a C++ keyword.
  want.public_ = false;
  want.friendly_fire = true;
  want.fair_play_no_godmode = true;
  want.admins = {"0123456789abcdef0123456789abcdef"};
  want.master_relays = {"127.0.0.1:27019"};
  want.db_path = "data/x.db";
  want.resources_dir = "res";
  want.autosave_secs = 30;
  EXPECT_EQ(parsed_and_normalised(text), want);
}

// One line of TOML and the change it should make. An empty function means that the value falls
// back to the default, as with a blank bind_addr.
struct ValueCase {
  std::string toml;
  std::function<void(ServerConfig&)> expect;  // applied to the defaults
};

// Numbers are clamped to the nearest bound: heartbeat_secs 2 becomes 3 and 31 becomes 30. The
// largest values here, 65535 for max_players and 4294967295 for lua_instruction_limit, still fit
// their types and are therefore clamped; one more is an error, as the test of wrong types shows.
TEST(ConfigTest, ValuesAreReadAndNormalised) {
  // The double backslashes leave the escapes for the TOML reader to decode, so trimming is tested
  // on real tabs and Unicode spaces. Password, db_path and resources_dir keep their outer spaces.
  // A tags array has its items trimmed, its blank items dropped and the rest joined by commas, so
  // "freeroam", "  lua  " and "" give "freeroam,lua". A tags string keeps its inner spaces, so "
  // a, b ,c  " gives "a, b ,c".
  const std::vector<ValueCase> cases = {
      // Texts: trimmed, with defaults for the ones that may not be empty.
      {"name = \" \\t \\u3000\"", [](ServerConfig& c) { c.name = "Tovrik Dedicated Server"; }},
      {"name = \"  My  Server \"", [](ServerConfig& c) { c.name = "My  Server"; }},
      {"host_name = \"\"", [](ServerConfig&) {}},
      {"bind_addr = \"   \"", [](ServerConfig&) {}},
      {"bind_addr = \" 127.0.0.1:1 \"", [](ServerConfig& c) { c.bind_addr = "127.0.0.1:1"; }},
      {"description = \"\"", [](ServerConfig& c) { c.description = ""; }},
      {"public_addr = \" play.example:27025\\u00A0\"", [](ServerConfig& c) { c.public_addr = "play.example:27025"; }},
      {"password = \"  secret \"", [](ServerConfig& c) { c.password = "  secret "; }},
      {"db_path = \" a.db \"", [](ServerConfig& c) { c.db_path = " a.db "; }},
      {"resources_dir = \" r \"", [](ServerConfig& c) { c.resources_dir = " r "; }},
      // Tags: a string (outer white space only trimmed) or an array.
      {"tags = \"  a, b ,c  \"", [](ServerConfig& c) { c.tags = "a, b ,c"; }},
      {"tags = [\"freeroam\", \"  lua  \", \"\"]", [](ServerConfig& c) { c.tags = "freeroam,lua"; }},
      {"tags = []", [](ServerConfig& c) { c.tags = ""; }},
      {"tags = [\" \", \"\\t\"]", [](ServerConfig& c) { c.tags = ""; }},
      // Bounds.
      {"max_players = 0", [](ServerConfig& c) { c.max_players = 1; }},
      {"max_players = 64", [](ServerConfig& c) { c.max_players = 64; }},
      {"max_players = 65", [](ServerConfig& c) { c.max_players = 64; }},
      {"max_players = 65535", [](ServerConfig& c) { c.max_players = 64; }},
      {"autosave_secs = 0", [](ServerConfig& c) { c.autosave_secs = 5; }},
      {"autosave_secs = 5", [](ServerConfig& c) { c.autosave_secs = 5; }},
      {"autosave_secs = 86400", [](ServerConfig& c) { c.autosave_secs = 86400; }},
      {"heartbeat_secs = 2", [](ServerConfig& c) { c.heartbeat_secs = 3; }},
      {"heartbeat_secs = 31", [](ServerConfig& c) { c.heartbeat_secs = 30; }},
      {"peer_timeout_secs = 4", [](ServerConfig& c) { c.peer_timeout_secs = 5; }},
      {"peer_timeout_secs = 301", [](ServerConfig& c) { c.peer_timeout_secs = 300; }},
      {"lua_instruction_limit = 9999", [](ServerConfig& c) { c.lua_instruction_limit = 10000; }},
      {"lua_instruction_limit = 10000001", [](ServerConfig& c) { c.lua_instruction_limit = 10000000; }},
      {"lua_instruction_limit = 4294967295", [](ServerConfig& c) { c.lua_instruction_limit = 10000000; }},
      {"lua_memory_limit_mb = 0", [](ServerConfig& c) { c.lua_memory_limit_mb = 4; }},
      {"lua_memory_limit_mb = 2048", [](ServerConfig& c) { c.lua_memory_limit_mb = 1024; }},
      {"server_id = 9223372036854775807", [](ServerConfig& c) { c.server_id = 9223372036854775807ull; }},
      // Lists: blank relays dropped but the others kept as written; admins trimmed.
      {"master_relays = [\"  \", \" 127.0.0.1:27019 \", \"\", \"relay.example:1\"]",
       [](ServerConfig& c) { c.master_relays = {" 127.0.0.1:27019 ", "relay.example:1"}; }},
      {"master_relays = []", [](ServerConfig& c) { c.master_relays.clear(); }},
      {"admins = [\"  Alice \", \"   \", \"uid1\"]", [](ServerConfig& c) { c.admins = {"Alice", "uid1"}; }},
      // Booleans.
      {"public = false\nfriendly_fire = true\nfair_play_no_godmode = true\nrestore_saved_position = false\n"
       "allow_name_fallback_uid = false\nrequire_account_auth = true\nallow_trainer = false\nadmin_trainer = false",
       [](ServerConfig& c) {
         c.public_ = false;
         c.friendly_fire = true;
         c.fair_play_no_godmode = true;
         c.restore_saved_position = false;
         c.allow_name_fallback_uid = false;
         c.require_account_auth = true;
         c.allow_trainer = false;
         c.admin_trainer = false;
       }},
  };
  for (const ValueCase& tc : cases) {
    // Each case starts from fresh defaults, so a change from one row cannot leak into the next.
    ServerConfig want = default_server_config();
    tc.expect(want);
    EXPECT_EQ(parsed_and_normalised(tc.toml), want) << tc.toml;
  }
}

// An empty message_part is found in any text, so rows that use it check only that the read fails.
struct ErrorCase {
  std::string toml;
  std::string message_part;  // must appear in the error's chain
};

TEST(ConfigTest, WrongTypesAndOutOfRangeNumbersFailTheRead) {
  // Errors for tags carry this text instead of the key name, and it is matched literally.
  const std::string kTags = "data did not match any variant of untagged enum TagsField";
  // Nothing is converted between types: a single string is not taken as a list of one, and 3.5 is
  // not rounded. One wrong item spoils a whole list.
  const std::vector<ErrorCase> cases = {
      {"max_players = 65536", "max_players"},
      {"max_players = -1", "max_players"},
      {"lua_instruction_limit = 4294967296", "lua_instruction_limit"},
      {"autosave_secs = -5", "autosave_secs"},
      {"public = \"yes\"", "public"},
      {"name = 5", "name"},
      {"max_players = 3.5", "max_players"},
      {"master_relays = \"127.0.0.1:27019\"", "master_relays"},
      {"admins = \"alice\"", "admins"},
      {"admins = [\"a\", 1]", "admins"},
      {"tags = 5", kTags},
      {"tags = [\"a\", 5]", kTags},
      {"tags = true", kTags},
      {"tags = { a = \"b\" }", kTags},
      {"tags = 1979-05-27", kTags},
      {"name = \"a\"\nname = \"b\"", "name"},  // the TOML reader refuses a repeated key
      {"name = ", ""},
      {"[unterminated", ""},
  };
  for (const ErrorCase& tc : cases) {
    auto c = parse_server_config(tc.toml, "server.toml");
    // This must stop the test, because error() is read on the next line.
    ASSERT_FALSE(c.ok()) << tc.toml;
    EXPECT_NE(c.error().chain().find(tc.message_part), std::string::npos) << tc.toml << " -> " << c.error().chain();
  }
  // A wrong type names where it is.
  auto c = parse_server_config("\n\npublic = \"yes\"", "server.toml");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().chain().find("line 3"), std::string::npos) << c.error().chain();
}

// In the first text sorted keys would put admins first, but public stands first in the file and
// must be the one reported. In the third, name sorts before tags, yet tags comes first; its error
// is recognised by TagsField because that message does not quote the key.
TEST(ConfigTest, FirstBadValueInDocumentOrderIsReported) {
  // The reader keeps its keys sorted; the report must follow the file.
  for (const auto& [text, key] : std::vector<std::pair<std::string, std::string>>{
           {"public = 1\nmax_players = -1\nadmins = 3\n", "`public`"},
           {"admins = 3\npublic = 1\nmax_players = -1\n", "`admins`"},
           {"tags = 1\nname = 2\n", "TagsField"},
       }) {
    auto c = parse_server_config(text, "server.toml");
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().chain().find(key), std::string::npos) << text << " -> " << c.error().chain();
  }
}

TEST(ConfigTest, NormalisingTwiceEqualsOnce) {
  // The fields are set directly, without the parser, so normalize_config has to cope with values
  // that no file reading prepared.
  ServerConfig odd;  // every number out of bounds, texts with white space
  odd.name = " \t ";
  odd.description = "  d  ";
  odd.tags = " a , b ";
  odd.host_name = "\u00A0";
  odd.bind_addr = "  ";
  odd.public_addr = " x:1 ";
  odd.max_players = 0;
  odd.password = " p ";
  // The blank entries go in the first pass, while the middle one keeps its outer spaces in both
  // passes.
  odd.master_relays = {" ", " 127.0.0.1:1 ", ""};
  odd.autosave_secs = 1;
  odd.heartbeat_secs = 1000;
  odd.peer_timeout_secs = 0;
  odd.lua_instruction_limit = 0xFFFFFFFFu;
  odd.lua_memory_limit_mb = 0;
  odd.admins = {"  a  ", "\t", "b"};
  // The loop copies each configuration, so normalising c leaves the originals alone. Only the
  // first and second results are compared here; whether the values are right is checked by
  // ValuesAreReadAndNormalised.
  for (ServerConfig c : {odd, default_server_config(), ServerConfig{}}) {
    normalize_config(c);
    ServerConfig twice = c;
    normalize_config(twice);
    EXPECT_EQ(twice, c);
  }
}

TEST(ConfigTest, PasswordFlagIgnoresWhiteSpace) {
  for (const auto& [password, set] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"   ", false}, {"\t\u3000", false}, {" x ", true}, {"0", true}}) {
    // Only the test for emptiness ignores white space. The password \" x \" counts as set and
    // normalising keeps its spaces, while one made of spaces alone counts as no password.
    ServerConfig c = default_server_config();
    c.password = password;
    EXPECT_EQ(has_password(c), set) << "'" << password << "'";
  }
}

// Each test gets its own folder. Googletest calls TearDown even when an ASSERT ends the test body
// early, so the folder is removed in that case too.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("tovrik-config"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ConfigFileTest, MissingFileGetsTheTemplateInNewFolders) {
  // Neither conf nor conf/a exists yet, so the loader has to create both levels before it can
  // write the file.
  const auto path = dir_ / "conf" / "a" / "server.toml";
  auto c = load_server_config(path);
  ASSERT_TRUE(c.ok()) << c.error().chain();
  EXPECT_EQ(*c, default_server_config());
  EXPECT_EQ(read_file(path), server_config_template());
}

TEST_F(ConfigFileTest, ExistingFileIsReadAndNeverRewritten) {
  const auto path = dir_ / "server.toml";
  // Both values need normalising: the name is trimmed and 100 players become 64. That happens in
  // memory only, and the file must keep its exact bytes.
  const std::string text = "name = \" Mine \"\nmax_players = 100\n";
  write_file(path, text);
  auto c = load_server_config(path);
  ASSERT_TRUE(c.ok()) << c.error().chain();
  EXPECT_EQ(c->name, "Mine");
  EXPECT_EQ(c->max_players, 64);
  EXPECT_EQ(read_file(path), text);

  // An empty file is a file: it gives the defaults and stays empty.
  write_file(path, "");
  c = load_server_config(path);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, default_server_config());
  EXPECT_EQ(read_file(path), "");
}

TEST_F(ConfigFileTest, FailuresCarryTheStepAndThePath) {
  // The bytes ff and fe never occur in UTF-8. This fails in the reading step, before the TOML
  // parser sees the text, so its prefix differs from that of the two files below.
  write_file(dir_ / "bad_utf8.toml", "name = \"\xff\xfe\"\n");
  write_file(dir_ / "bad_toml.toml", "name = = 1\n");
  write_file(dir_ / "bad_type.toml", "public = \"yes\"\n");
  write_file(dir_ / "a_file", "x");
  std::filesystem::create_directories(dir_ / "a_folder.toml");

  struct Case {
    std::filesystem::path path;
    std::string chain_prefix;
  };
  const std::vector<Case> cases = {
      {dir_ / "bad_utf8.toml", "reading config " + (dir_ / "bad_utf8.toml").string() + ": "},
      {dir_ / "bad_toml.toml", "parsing TOML config " + (dir_ / "bad_toml.toml").string() + ": "},
      {dir_ / "bad_type.toml", "parsing TOML config " + (dir_ / "bad_type.toml").string() + ": "},
      {dir_ / "a_folder.toml", "reading config " + (dir_ / "a_folder.toml").string() + ": "},
      // Metadata that cannot be read for another reason than a missing file
      // is a reading error: no template is written.
      {dir_ / "a_file" / "server.toml", "reading config " + (dir_ / "a_file" / "server.toml").string() + ": "},
  };
  for (const Case& tc : cases) {
    auto c = load_server_config(tc.path);
    ASSERT_FALSE(c.ok()) << tc.path;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // chain begins with the prefix.
    EXPECT_EQ(c.error().chain().rfind(tc.chain_prefix, 0), 0u) << c.error().chain();
    // Something must follow the prefix, so the underlying cause is not lost.
    EXPECT_GT(c.error().chain().size(), tc.chain_prefix.size());
  }
  // The last case used this file as if it were a folder, and it must come through unchanged.
  EXPECT_EQ(read_file(dir_ / "a_file"), "x");
}

TEST_F(ConfigFileTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The deadline bounds the test in case the loader opens the FIFO that way.
  const testing::Deadline deadline(20s, "reading a configuration that is no regular file");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.toml").c_str(), 0600), 0);
  // Valid TOML padded with comment lines to exactly the cap, and one byte more.
  std::string exact = "name = \"Big\"\n";
  while (exact.size() < kMaxConfigBytes) exact += std::string(std::min<std::size_t>(99, kMaxConfigBytes - exact.size() - 1), '#') + "\n";
  // Each pass adds at most 99 number signs and a newline, and the last pass is shortened to fit.
  // With 40 bytes left it adds 39 signs and the newline, so the loop cannot overshoot. With one
  // byte left it adds the newline alone.
  ASSERT_EQ(exact.size(), kMaxConfigBytes);
  write_file(dir_ / "exact.toml", exact);
  // The extra newline is still valid TOML, so only the size can be the reason for refusing this
  // file.
  write_file(dir_ / "over.toml", exact + "\n");

  struct Case {
    std::filesystem::path path;
    std::string chain;
  };
  const std::vector<Case> cases = {
      {"/dev/null", "reading config /dev/null: not a regular file"},
      {dir_ / "fifo.toml", "reading config " + (dir_ / "fifo.toml").string() + ": not a regular file"},
      {dir_ / "over.toml", "reading config " + (dir_ / "over.toml").string() + ": larger than 1048576 bytes"},
  };
  for (const Case& tc : cases) {
    auto c = load_server_config(tc.path);
    ASSERT_FALSE(c.ok()) << tc.path;
    // These messages are compared whole, not by prefix. For /dev/null the check matters because
    // reading it gives no bytes, and an empty configuration is otherwise valid.
    EXPECT_EQ(c.error().chain(), tc.chain);
  }
  // The limit is inclusive: a file of exactly 1048576 bytes is read.
  auto c = load_server_config(dir_ / "exact.toml");
  ASSERT_TRUE(c.ok()) << c.error().chain();
  EXPECT_EQ(c->name, "Big");
}

TEST_F(ConfigFileTest, EmptyDatabasePathIsRefused) {
  // Unlike name or bind_addr, an empty db_path does not fall back to a default.
  write_file(dir_ / "empty.toml", "db_path = \"\"\n");
  auto c = load_server_config(dir_ / "empty.toml");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().chain(), "parsing TOML config " + (dir_ / "empty.toml").string() +
                                   ": db_path is empty (\":memory:\" keeps the database in memory)");
  // The way to run without a file, and a name of spaces, which is a file name.
  for (const std::string path : {":memory:", "  "}) {
    write_file(dir_ / "ok.toml", "db_path = \"" + path + "\"\n");
    auto ok = load_server_config(dir_ / "ok.toml");
    ASSERT_TRUE(ok.ok()) << ok.error().chain();
    // The path is not trimmed before the check for emptiness, so two spaces survive as written.
    EXPECT_EQ(ok->db_path, path);
  }
}

TEST_F(ConfigFileTest, TemplateIsNeverWrittenThroughALink) {
  // The parent folder cannot be made: its name is a link to nowhere.
  std::filesystem::create_symlink(dir_ / "nowhere" / "deeper", dir_ / "link");
  // The link is the parent folder of this path, so the loader meets it when it tries to create the
  // directory.
  const auto path = dir_ / "link" / "server.toml";
  auto c = load_server_config(path);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().chain().rfind("creating config directory " + (dir_ / "link").string() + ": ", 0), 0u)
      << c.error().chain();
  // The link's target must not have been created either, which would have placed the configuration
  // outside the chosen path.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));

  // A dangling link as the file itself: the template is not written through
  // it, and reading it fails.
  std::filesystem::create_symlink(dir_ / "target.toml", dir_ / "dangling.toml");
  // To a check that follows links this file looks missing, which is the case where a template is
  // normally written. The error must come from reading, and the target must still not exist
  // afterwards.
  auto d = load_server_config(dir_ / "dangling.toml");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().chain().rfind("reading config " + (dir_ / "dangling.toml").string() + ": ", 0), 0u)
      << d.error().chain();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target.toml"));
}

}  // namespace
}  // namespace tovrik
