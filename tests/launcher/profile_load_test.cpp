// Reading the profile file: the strict format, the defaults for keys that do
// not occur, and the rule that one bad value sets the whole file aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/model/host_config.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/temp_home.h"

namespace fs = std::filesystem;
using namespace tovrik::launcher;
using tovrik::testing::read_file;
using tovrik::testing::TempHome;
using tovrik::testing::write_file;

namespace {

// Accepts exactly 32 lower-case hex digits. The length test is needed because find_first_not_of
// finds nothing wrong with "" or "abc" and would let both through.
bool is_uid(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every field but the UID as the default profile has it.
void expect_default_apart_from_uid(const LauncherProfile& p) {
  LauncherProfile d = default_profile();
  // The UID differs from one default profile to the next, so it is copied across before comparing.
  // Any other difference still fails profile_equal, and the UID itself is then judged by its shape
  // alone.
  d.player_uid = p.player_uid;
  EXPECT_TRUE(profile_equal(p, d));
  EXPECT_TRUE(is_uid(p.player_uid)) << p.player_uid;
}

// Valid records to build cases from.
const std::string kFav =
    R"({"name":"A","address":"1.2.3.4:27025","room_code":"","relay_addr":"","is_dedicated":true,"notes":""})";
// Three of the five texts are empty on purpose: an empty text satisfies a required key, while
// leaving the key out is an error.
const std::string kFriend = R"({"display_name":"B","player_uid":"x","last_server":"","last_address":"","notes":""})";
// The id differs from "char-default", so a test can tell a preset read from the text from the one
// that loading adds.
const std::string kPreset = R"({"id":"char-1","name":"C","model_hash":"0x1","notes":""})";

// Pastes the members in as raw JSON, so spellings such as 32.0, 3e1 or -0 reach the parser
// unchanged. host("") gives {"host_config":{}}.
std::string host(const std::string& members) { return R"({"host_config":{)" + members + "}}"; }

TEST(ProfileLoad, RejectedTexts) {
  // The two pointers refer to string literals. The text is a std::string because some rows build
  // theirs at run time with host().
  struct Case {
    const char* what;
    const char* reason;  // part of the error, so each case fails for its own fault
    std::string json;
  };
  // The rows go from the text as a whole to top-level keys, records in lists and then host_config.
  // For max_players, 65536 is one past the 16-bit maximum, and for autosave_secs
  // 18446744073709551616 is 2^64, one past the 64-bit maximum. 3e1 equals 30 and would be in
  // range, but only plain digits count as a whole number here. A favorite with "Name" fails for a
  // missing `name`, because the other spelling is skipped as an unknown key.
  const Case cases[] = {
      {"empty file", "parse error", ""},
      {"white space only", "parse error", " \n\t\r "},
      {"byte-order mark", "byte-order mark", "\xEF\xBB\xBF{}"},
      {"text after the object", "parse error", "{} x"},
      {"second value", "parse error", "{}{}"},
      {"trailing comma", "parse error", R"({"display_name":"a",})"},
      {"line comment", "parse error", "// note\n{}"},
      {"block comment", "parse error", "{/* note */}"},
      {"unclosed object", "parse error", R"({"display_name":"a")"},
      {"top-level array", "struct LauncherProfile", "[]"},
      {"top-level positional array", "struct LauncherProfile", R"(["Ann"])"},
      {"top-level string", "struct LauncherProfile", R"("profile")"},
      {"top-level null", "struct LauncherProfile", "null"},
      {"top-level number", "struct LauncherProfile", "12"},
      {"invalid UTF-8 in a string", "UTF-8", "{\"display_name\":\"a\xff\"}"},
      {"invalid UTF-8 in an unknown key", "UTF-8", "{\"\xc3\":1}"},
      {"malformed unknown value", "parse error", R"({"zzz":[1,]})"},
      {"repeated known key, equal values", "duplicate field `display_name`", R"({"display_name":"a","display_name":"a"})"},
      {"repeated host_config", "duplicate field `host_config`", R"({"host_config":{},"host_config":{}})"},
      {"display_name null", "`display_name`", R"({"display_name":null})"},
      {"display_name number", "`display_name`", R"({"display_name":5})"},
      {"player_uid object", "`player_uid`", R"({"player_uid":{}})"},
      {"auto_check_updates string", "`auto_check_updates`", R"({"auto_check_updates":"true"})"},
      {"auto_check_updates number", "`auto_check_updates`", R"({"auto_check_updates":1})"},
      {"selected_character_id number", "`selected_character_id`", R"({"selected_character_id":7})"},
      {"install_mode capitals", "`install_mode`", R"({"install_mode":"DXGI_DLL"})"},
      {"install_mode file name", "`install_mode`", R"({"install_mode":"dxgi.dll"})"},
      {"install_mode shortened", "`install_mode`", R"({"install_mode":"dxgi"})"},
      {"install_mode leading blank", "`install_mode`", R"({"install_mode":" version_dll"})"},
      {"install_mode null", "`install_mode`", R"({"install_mode":null})"},
      {"install_mode number", "`install_mode`", R"({"install_mode":0})"},
      {"install_mode one-key object", "`install_mode`", R"({"install_mode":{"dxgi_dll":null}})"},
      {"custom_relays null", "`custom_relays`", R"({"custom_relays":null})"},
      {"custom_relays string", "`custom_relays`", R"({"custom_relays":"1.2.3.4:27019"})"},
      {"custom_relays with a number", "list element", R"({"custom_relays":["a",1]})"},
      {"favorite_servers null", "`favorite_servers`", R"({"favorite_servers":null})"},
      {"favorite_servers object", "`favorite_servers`", R"({"favorite_servers":{}})"},
      {"favorite element null", "struct FavoriteServer", R"({"favorite_servers":[null]})"},
      {"favorite without is_dedicated", "missing field `is_dedicated`",
       R"({"favorite_servers":[{"name":"A","address":"","room_code":"","relay_addr":"","notes":""}]})"},
      {"favorite password_required null", "`password_required`",
       R"({"favorite_servers":[{"name":"A","address":"","room_code":"","relay_addr":"","is_dedicated":false,"password_required":null,"notes":""}]})"},
      {"favorite repeated key", "duplicate field `name`",
       R"({"favorite_servers":[{"name":"A","name":"A","address":"","room_code":"","relay_addr":"","is_dedicated":false,"notes":""}]})"},
      {"favorite required key in other capitals", "missing field `name`",
       R"({"favorite_servers":[{"Name":"A","address":"","room_code":"","relay_addr":"","is_dedicated":false,"notes":""}]})"},
      {"friends object", "`friends`", R"({"friends":{}})"},
      {"friend without last_server", "missing field `last_server`",
       R"({"friends":[{"display_name":"B","player_uid":"","last_address":"","notes":""}]})"},
      {"preset without notes", "missing field `notes`", R"({"characters":[{"id":"a","name":"b","model_hash":""}]})"},
      {"preset model_hash number", "`model_hash`", R"({"characters":[{"id":"a","name":"b","model_hash":123,"notes":""}]})"},
      {"preset given positionally", "struct CharacterPreset", R"({"characters":[["a","b","","n"]]})"},
      {"host_config null", "`host_config`", R"({"host_config":null})"},
      {"host_config array", "`host_config`", R"({"host_config":[]})"},
      {"host_config string", "`host_config`", R"({"host_config":"x"})"},
      {"max_players 65536", "`max_players`", host(R"("max_players":65536)")},
      {"max_players -1", "`max_players`", host(R"("max_players":-1)")},
      {"max_players -0", "`max_players`", host(R"("max_players":-0)")},
      {"max_players 32.0", "`max_players`", host(R"("max_players":32.0)")},
      {"max_players 3e1", "`max_players`", host(R"("max_players":3e1)")},
      {"max_players as string", "`max_players`", host(R"("max_players":"32")")},
      {"autosave_secs -1", "`autosave_secs`", host(R"("autosave_secs":-1)")},
      {"autosave_secs past 64 bits", "`autosave_secs`", host(R"("autosave_secs":18446744073709551616)")},
      {"host password null", "`password`", host(R"("password":null)")},
      {"host name null", "`name`", host(R"("name":null)")},
      {"host flag as number", "`friendly_fire`", host(R"("friendly_fire":0)")},
      {"master_relays with a number", "list element", host(R"("master_relays":[1])")},
      {"master_relays null", "`master_relays`", host(R"("master_relays":null)")},
      {"host repeated key", "duplicate field `name`", host(R"("name":"x","name":"x")")},
  };
  for (const auto& c : cases) {
    auto parsed = parse_profile(c.json);
    // An accepted text ends the test here, since there would be no error to read below. A wrong
    // reason only marks its row, and the loop goes on.
    ASSERT_FALSE(parsed.ok()) << c.what;
    // The chain holds more than the reason, so a substring is looked for. The backticks in the
    // reasons matter: `name` with its opening backtick cannot match inside `display_name`.
    EXPECT_NE(parsed.error().chain().find(c.reason), std::string::npos)
        << c.what << ": " << parsed.error().chain();
  }
}

// These rows go through parse_profile alone. The trimming, UID repair and default preset that
// loading adds must not show up in the results.
TEST(ProfileLoad, AcceptedTexts) {
  struct Case {
    const char* what;
    std::string json;
    // A std::function takes the plain helper above as well as lambdas, with or without captures.
    // It returns void, which the ASSERT macros inside the checks require.
    std::function<void(const LauncherProfile&)> check;
  };
  // Lambdas that need these values capture a copy, so the checks follow the defaults if those
  // change.
  const HostServerConfig defaults = default_host_config();
  // Repeating "x" is fine because the duplicate rule covers known keys only. "Display_Name":5
  // proves that keys are matched by case: taken as display_name, the number would be refused. In
  // the escapes row, \/ decodes to a plain slash.
  const Case cases[] = {
      {"empty object", "{}", expect_default_apart_from_uid},
      {"white space after the object", "{}\n\t \r\n", expect_default_apart_from_uid},
      {"unknown keys of every kind, repeated",
       R"({"x":1,"x":"s","x":null,"x":true,"x":-3.5e2,"x":[1,{"a":[]}],"x":{"b":{"c":[null]}},)"
       R"("Display_Name":5,"DISPLAY_NAME":null})",
       expect_default_apart_from_uid},
      {"known key in other capitals does not hide the real one",
       R"({"DISPLAY_NAME":"X","display_name":"Y"})",
       [](const LauncherProfile& p) { EXPECT_EQ(p.display_name, "Y"); }},
      {"escapes are decoded", R"({"display_name":"\u00e9\"\\\/\t"})",
       [](const LauncherProfile& p) { EXPECT_EQ(p.display_name, "\u00e9\"\\/\t"); }},
      {"null selection", R"({"selected_character_id":null,"characters":[)" + kPreset + "]}",
       [](const LauncherProfile& p) {
         // Null means no selection, even though a preset is there to choose; the parser does not
         // pick one.
         EXPECT_FALSE(p.selected_character_id.has_value());
         ASSERT_EQ(p.characters.size(), 1u);
         EXPECT_EQ(p.characters[0].id, "char-1");
       }},
      {"version_dll", R"({"install_mode":"version_dll"})",
       [](const LauncherProfile& p) { EXPECT_EQ(p.install_mode, InstallMode::VersionDll); }},
      {"favorite without password_required reads false; records repeat",
       R"({"favorite_servers":[)" + kFav + "," + kFav + "]}",
       [](const LauncherProfile& p) {
         // The size is asserted before indexing. A failure leaves only this lambda, not the whole
         // test.
         ASSERT_EQ(p.favorite_servers.size(), 2u);
         // kFav has no password_required key. That key may be left out, unlike is_dedicated, whose
         // absence is an error.
         EXPECT_FALSE(p.favorite_servers[0].password_required);
         EXPECT_TRUE(p.favorite_servers[0].is_dedicated);
         // Equal records are both kept; nothing removes duplicates.
         EXPECT_EQ(p.favorite_servers[0], p.favorite_servers[1]);
       }},
      {"unknown keys inside records are skipped",
       R"({"friends":[{"zz":{"deep":[1,2]},"display_name":"B","player_uid":"x","last_server":"",)"
       R"("last_address":"","notes":"","Notes":7}]})",
       [](const LauncherProfile& p) {
         ASSERT_EQ(p.friends.size(), 1u);
         EXPECT_EQ(p.friends[0].display_name, "B");
       }},
      {"empty lists", R"({"favorite_servers":[],"friends":[],"custom_relays":[],"characters":[]})",
       [](const LauncherProfile& p) {
         EXPECT_TRUE(p.favorite_servers.empty());
         EXPECT_TRUE(p.characters.empty());  // the loader, not the parser, adds the default preset
       }},
      {"keys in any order",
       R"({"auto_check_updates":false,"friends":[)" + kFriend + R"(],"display_name":"Z"})",
       [](const LauncherProfile& p) {
         EXPECT_FALSE(p.auto_check_updates);
         EXPECT_EQ(p.friends.size(), 1u);
         EXPECT_EQ(p.display_name, "Z");
       }},
      {"empty host_config is the default", host(""),
       [defaults](const LauncherProfile& p) { EXPECT_TRUE(host_config_equal(p.host_config, defaults)); }},
      {"host number limits", host(R"("max_players":65535,"autosave_secs":18446744073709551615)"),
       [](const LauncherProfile& p) {
         // 65535 is 2^16 - 1, the largest value accepted; RejectedTexts has the next one up.
         EXPECT_EQ(p.host_config.max_players, 65535);
         // This is 2^64 - 1, too large for a signed 64-bit integer, hence the ull suffix.
         EXPECT_EQ(p.host_config.autosave_secs, 18446744073709551615ull);
       }},
      {"host zeros", host(R"("max_players":0,"autosave_secs":0)"),
       [](const LauncherProfile& p) {
         // Zero is a value like any other here and is not replaced by the default.
         EXPECT_EQ(p.host_config.max_players, 0);
         EXPECT_EQ(p.host_config.autosave_secs, 0u);
       }},
      {"host key in other case is skipped as a whole", host(R"("Name":{"deep":[1,{"x":null}]})"),
       [defaults](const LauncherProfile& p) { EXPECT_EQ(p.host_config.name, defaults.name); }},
      {"host texts kept untrimmed", host(R"("name":"  spaced  ","bind_addr":"no port","master_relays":[])"),
       [](const LauncherProfile& p) {
         // Host texts keep their blanks, unlike display_name, which loading trims. The address
         // below is not checked for a port either.
         EXPECT_EQ(p.host_config.name, "  spaced  ");
         EXPECT_EQ(p.host_config.bind_addr, "no port");
         EXPECT_TRUE(p.host_config.master_relays.empty());
       }},
  };
  for (const auto& c : cases) {
    auto parsed = parse_profile(c.json);
    // Must be an ASSERT, because the profile is dereferenced below.
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error().chain();
    // The checks do not print which row they belong to; the trace adds the row's name to any
    // failure until this pass of the loop ends.
    SCOPED_TRACE(c.what);
    c.check(*parsed);
  }
}

// The text is 400006 bytes with 200000 open arrays at its deepest point. A skipper that called
// itself once per level would need as many stack frames, so skipping has to work without recursion
// of that depth.
TEST(ProfileLoad, DeeplyNestedUnknownValueIsSkipped) {
  const std::size_t depth = 200000;
  const std::string json = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_TRUE(parse_profile(json).ok());
}

// A bad value is reported under its key. A wrong top-level value has no key to report, so the
// error gives the expected type instead.
TEST(ProfileLoad, ErrorsNameTheField) {
  auto parsed = parse_profile(host(R"("max_players":65536)"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().chain().find("max_players"), std::string::npos) << parsed.error().chain();
  auto bad_type = parse_profile("[]");
  ASSERT_FALSE(bad_type.ok());
  EXPECT_NE(bad_type.error().chain().find("struct LauncherProfile"), std::string::npos);
}

class ProfileFileLoad : public ::testing::Test {
 protected:
  // Must stay declared before path_: members are initialised in this order, and path_ is built
  // from home_.root().
  TempHome home_;
  fs::path path_ = home_.root() / "tovrik_online_profile.json";
};

TEST_F(ProfileFileLoad, MissingFileGivesDefaultsAndCreatesNothing) {
  const LauncherProfile a = load_profile(path_.string());
  const LauncherProfile b = load_profile(path_.string());
  expect_default_apart_from_uid(a);
  // Each load without a file makes a new UID, so the player keeps one only after the profile has
  // been saved.
  EXPECT_NE(a.player_uid, b.player_uid);
  EXPECT_FALSE(load_profile_file(path_.string()).from_file);
  // Checked last, so that it covers all three loads above.
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ProfileFileLoad, BadHostConfigSetsTheWholeProfileAside) {
  // The name and the friend are valid and only 70000 is over the 65535 limit. If the good parts
  // were kept, "Ann" would show up and the comparison with the defaults would fail.
  const std::string text = R"({"display_name":"Ann","friends":[)" + kFriend +
                           R"(],"host_config":{"max_players":70000}})";
  write_file(path_, text);
  const LauncherProfile p = load_profile(path_.string());
  expect_default_apart_from_uid(p);
  EXPECT_EQ(read_file(path_), text);  // loading never writes
}

TEST_F(ProfileFileLoad, UnusableFilesGiveDefaults) {
  // 0xC3 opens a two-byte character and needs a byte from 0x80 to 0xBF next; 0x28 is a plain
  // bracket.
  write_file(path_, "{\"display_name\":\"\xc3\x28\"}");  // bytes that are not UTF-8
  expect_default_apart_from_uid(load_profile(path_.string()));
  EXPECT_FALSE(load_profile_file(path_.string()).from_file);
  // The file has to go first, as a folder cannot be created under a name already in use.
  fs::remove(path_);
  fs::create_directory(path_);  // a folder where the file should be
  expect_default_apart_from_uid(load_profile(path_.string()));
  EXPECT_FALSE(load_profile_file(path_.string()).from_file);
}

TEST_F(ProfileFileLoad, LoadingCleansIdentityAndEnsuresAPreset) {
  // The UID has 32 hex digits and is wrong only in its capitals, so it is lowered and kept rather
  // than replaced.
  write_file(path_, R"({"display_name":"  Ann  ","player_uid":"0123456789ABCDEF0123456789ABCDEF",)"
                    R"("characters":[],"selected_character_id":"char-other"})");
  const LoadedProfile loaded = load_profile_file(path_.string());
  EXPECT_TRUE(loaded.from_file);
  const LauncherProfile& p = loaded.profile;
  EXPECT_EQ(p.display_name, "Ann");
  EXPECT_EQ(p.player_uid, "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(p.characters.size(), 1u);
  EXPECT_EQ(p.characters[0], default_character_preset());
  // With no presets in the file, the default one is added and the selection moves to it from
  // "char-other". The next test shows that a list with entries leaves the selection alone.
  EXPECT_EQ(p.selected_character_id, "char-default");
}

TEST_F(ProfileFileLoad, SelectionIsNotCheckedAgainstThePresets) {
  write_file(path_, R"({"characters":[)" + kPreset + R"(],"selected_character_id":"char-none","player_uid":"abc"})");
  const LauncherProfile p = load_profile(path_.string());
  // The only preset is "char-1", so this selection matches nothing and is still kept.
  EXPECT_EQ(p.selected_character_id, "char-none");
  EXPECT_EQ(p.characters.size(), 1u);
  // "abc" is made of hex digits but is 3 long, not 32, so a new UID takes its place.
  EXPECT_TRUE(is_uid(p.player_uid));
  EXPECT_NE(p.player_uid.substr(0, 3), "abc");
}

}  // namespace
