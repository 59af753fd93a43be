// The player's display name and UID as the launcher cleans them before they
// are shown, saved or sent to a server.
#include "launcher/model/identity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

using tovrik::launcher::new_hex_id;
using tovrik::launcher::normalize_player_uid;
using tovrik::launcher::sanitize_display_name;

namespace {

bool is_uid(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DisplayName, CleaningTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Ann  ", "Ann"},
      {"", "Player"},
      {" \t\n\u3000", "Player"},  // Unicode white space only
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},
      {"a\tb", "ab"},                         // control inside: dropped, not replaced
      {"\x01", ""},                           // only controls: empty, no second "Player"
      {"\x01 b", " b"},                       // trimming came first, so the space stays
      {"a\x7f\u0085\u009fb", "ab"},           // DEL and C1 controls
      {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw "},  // 24th kept is a space
      {"Zoë 🚀 日本", "Zoë 🚀 日本"},
      {std::string(30, 'x') + "\u00e9", std::string(24, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_display_name(c.in), c.out) << "input: " << c.in;
}

TEST(DisplayName, CountsCharactersNotBytes) {
  std::string emoji;
  for (int i = 0; i < 30; ++i) emoji += "🚀";
  const std::string out = sanitize_display_name(emoji);
  EXPECT_EQ(out.size(), 24u * 4);
}

// A name field takes no more than the cleaning keeps: the part of the text
// it reads ends with the last kept character, and cleaning that part gives
// the same name as cleaning the whole text.
TEST(DisplayName, KeptLengthEndsWithTheLastKeptCharacter) {
  struct Case {
    std::string in;
    std::size_t kept;
  };
  const std::string rockets24 = [] {
    std::string r;
    for (int i = 0; i < 24; ++i) r += "🚀";
    return r;
  }();
  const Case cases[] = {
      {"", 0},
      {"Ann", 3},
      {std::string(24, 'x'), 24},
      {std::string(25, 'x'), 24},
      {"  " + std::string(30, 'x'), 26},        // leading white space is read past
      {std::string(24, 'x') + "   ", 24},       // trailing white space after the 24th is never kept
      {"a\tb" + std::string(30, 'x'), 25},      // a control character is not a kept one
      {rockets24 + "🚀", 24 * 4},                // characters, not bytes
      {"Zoë", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tovrik::launcher::display_name_kept_length(c.in), c.kept) << "input: " << c.in;
    EXPECT_EQ(sanitize_display_name(c.in.substr(0, c.kept)), sanitize_display_name(c.in)) << "input: " << c.in;
  }
}

TEST(DisplayName, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(sanitize_display_name("a\xff" "b"), "a\uFFFD" "b");
}

TEST(PlayerUid, NormalizingTable) {
  const std::string lower = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(normalize_player_uid("0123456789ABCDEF0123456789ABCDEF"), lower);
  EXPECT_EQ(normalize_player_uid("01234567-89ab-cdef-0123-456789abcdef"), lower);
  EXPECT_EQ(normalize_player_uid("  " + lower + "\n"), lower);
  EXPECT_EQ(normalize_player_uid(lower + "01234567"), lower);  // 40 digits: the first 32
  EXPECT_EQ(normalize_player_uid(lower), lower);
}

TEST(PlayerUid, TooFewDigitsGiveAFreshUid) {
  const std::string short_uid = "0123456789abcdef0123456789abcde";  // 31 digits
  for (const std::string& in : {short_uid, std::string(), std::string("not a uid at all, xyz")}) {
    const std::string out = normalize_player_uid(in);
    EXPECT_TRUE(is_uid(out)) << out;
    EXPECT_NE(out.substr(0, 31), short_uid);
  }
}

TEST(PlayerUid, NewIdsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_hex_id();
    ASSERT_TRUE(is_uid(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(PlayerUid, SeparateProcessesMakeDifferentIds) {
  // A generator seeded from the start time or the process id would repeat
  // across launcher starts; each process must draw its own bits.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = new_hex_id();
    const ssize_t n = write(fds[1], id.data(), id.size());
    _exit(n == 32 ? 0 : 1);
  }
  close(fds[1]);
  const std::string mine = new_hex_id();
  char theirs[32];
  ASSERT_EQ(read(fds[0], theirs, sizeof theirs), 32);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(is_uid(std::string(theirs, 32)));
  EXPECT_NE(mine, std::string(theirs, 32));
}

}  // namespace
