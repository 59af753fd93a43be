#include "proto/text.h"

#include <gtest/gtest.h>

using namespace tovrik;

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case { std::string in, out; } cases[] = {
      {"plain", "plain"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one maximal subpart: one U+FFFD.
      {"\xE2\x82", "\xEF\xBF\xBD"},
      // Surrogate encodings are invalid from the second byte: three replacements.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Overlong form of '/'.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::decode_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(text::is_valid_utf8(text::decode_lossy(c.in)));
  }
  EXPECT_FALSE(text::is_valid_utf8("\xFF"));
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case { std::string in, out; } cases[] = {
      {"  hi  ", "hi"},
      {"\t\r\n\v\f x \x0B", "x"},
      {"\xC2\x85" "a\xC2\xA0", "a"},             // U+0085, U+00A0
      {"\xE3\x80\x80" "a b\xE2\x80\x8A", "a b"},  // U+3000, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", ""},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},   // U+200B is not white space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(Text, CutNeverSplitsACharacter) {
  const std::string three_two_byte = "\xC3\xA9\xC3\xA9\xC3\xA9";
  EXPECT_EQ(text::cut_text(three_two_byte, 5), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(text::cut_text(three_two_byte, 6), three_two_byte);
  EXPECT_EQ(text::cut_text("  abcdef  ", 3), "abc");
  EXPECT_EQ(text::cut_text("\xF0\x9F\x98\x80", 3), "");
  EXPECT_EQ(text::cut_text("abc", 0), "");
}

TEST(Text, SplitFirstWord) {
  std::string_view word, rest;
  text::split_first_word("kick 3  bye now ", word, rest);
  EXPECT_EQ(word, "kick");
  EXPECT_EQ(rest, "3  bye now");
  text::split_first_word("status", word, rest);
  EXPECT_EQ(word, "status");
  EXPECT_EQ(rest, "");
}

TEST(Text, LossyCutMakesInvalidTextsValidBeforeCutting) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case { std::string in; std::size_t limit; std::string out; } cases[] = {
      {"ab\xFF", 4, "ab"},             // the replacement is three bytes and does not fit
      {"ab\xFF", 5, "ab" + fffd},
      {" \xFF ", 10, fffd},            // trimmed after the replacement
      {"abc\xE2\x82", 10, "abc" + fffd},  // a truncated sequence at the end
      {"\xC3\xA9\xC3", 3, "\xC3\xA9"},
      {"plain text  ", 5, "plain"},
  };
  for (const auto& c : cases) {
    const std::string cut = text::cut_text_lossy(c.in, c.limit);
    EXPECT_EQ(cut, c.out) << c.in;
    EXPECT_TRUE(text::is_valid_utf8(cut));
  }
}

TEST(Text, AsciiCaseFoldingTouchesLettersOnly) {
  struct Case { std::string a, b; bool equal; } cases[] = {
      {"Alice", "alice", true},
      {"ALICE", "aLiCe", true},
      {"alice", "alice ", false},
      {"", "", true},
      {"\xC3\x89mile", "\xC3\xA9mile", false},  // non-ASCII letters are not folded
      {"\xC3\x89mile", "\xC3\x89MILE", true},
      {"a[", "A{", false},                      // '[' and '{' are 32 apart but no letters
      {"@", "`", false},                        // the neighbours of A and a
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::equal_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(text::ascii_lower(c.a) == text::ascii_lower(c.b), c.equal) << c.a << " / " << c.b;
  }
}
