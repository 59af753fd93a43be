// The password digest is a contract with the in-game module: the golden values
// below pin it, so a change of the algorithm or of its constants fails here.
#include "server/net/password_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrik {
namespace {

TEST(PasswordDigest, GoldenValuesPinTheClientContract) {
  struct Case {
    const char* password;
    std::uint64_t digest;
  } cases[] = {
      {"hunter2", 8842201537815722305ULL},
      {"ABCDEF", 10249272863944430787ULL},
      {"secret password", 9940472407876179536ULL},
      {"\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", 15036111542806713488ULL},  // "ünïcödé"
  };
  for (const auto& c : cases) EXPECT_EQ(compute_password_digest(c.password), c.digest) << c.password;
}

TEST(PasswordDigest, EmptyOrBlankMeansNoPassword) {
  for (const char* p : {"", " ", "   \t\n", "\xC2\xA0\xE3\x80\x80"}) {  // NBSP, ideographic space
    EXPECT_EQ(compute_password_digest(p), 0u) << '"' << p << '"';
  }
  EXPECT_NE(compute_password_digest("x"), 0u);
}

TEST(PasswordDigest, EquivalentSpellingsShareADigest) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      // Room-code form: letter case and the skipped separators do not matter.
      {"  abc - DEF  ", "ABCDEF", true},
      {"a b\tc\nd\re-f", "ABCDEF", true},
      {"xyz234", "XYZ234", true},
      // A seventh code character ends the room-code form: the trimmed bytes count.
      {"abc-defg", "ABCDEFG", false},
      // An I, O, 0 or 1 is no room-code character.
      {"abc-de1", "ABCDE1", false},
      // Outside the room-code form, case matters.
      {"Hunter2", "hunter2", false},
      // Surrounding white space is trimmed before digesting.
      {"  hunter2\t", "hunter2", true},
      // Only the first 24 bytes count.
      {"abcdefghijklmnopqrstuvwxTAIL", "abcdefghijklmnopqrstuvwx", true},
      {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvw", false},
      // A character that would be split at byte 24 is dropped whole:
      // 23 ASCII bytes and a two-byte character digest as the 23 bytes.
      {"abcdefghijklmnopqrstuvw\xC3\xA9", "abcdefghijklmnopqrstuvw", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_password_digest(c.a) == compute_password_digest(c.b), c.same)
        << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
}  // namespace tovrik
