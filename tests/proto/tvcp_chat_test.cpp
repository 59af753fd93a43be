/*
 * Checks chat messages and kill feed entries, two datagram kinds that share the "TVCP" magic and
 * version 3 and differ in the kind byte, 9 or 10. Each golden datagram is built by hand and
 * compared in both directions, so a matching mistake in encoder and decoder cannot cancel out. The
 * other cases show the two sides treating bad input differently: the decoder refuses lengths over
 * the limit, while the encoder shortens the texts until they fit.
 */
#include "proto/tvcp_chat.h"

#include <gtest/gtest.h>

#include "proto/text.h"
#include "tests/support/unit/golden.h"

using namespace tovrik;
using tovrik::testing::Golden;
using tovrik::testing::save_seed;
using tvcp::ChatMessage;
using tvcp::KillFeed;

namespace {

// Lays out a chat datagram: 16 header bytes, then name and text with no separator. The lengths are
// given apart from the texts so that they can disagree; the text is placed by the real size of the
// name.
Golden chat(std::uint8_t kind, std::uint8_t name_len, std::uint8_t text_len, std::string_view name,
            std::string_view text) {
  Golden g;
  g.str(0, "TVCP").u8(4, 3).u8(5, 9).u8(6, kind).u8(7, 2).u32(8, 42).u16(12, 0xBEEF);
  g.u8(14, name_len).u8(15, text_len).str(16, name).str(16 + name.size(), text);
  return g;
}

// The three names share one string behind a 24-byte header, and only the lengths a, b and c tell
// where one ends and the next begins. Offsets 7 and 23 are not set here.
Golden kill_feed(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::string_view texts) {
  Golden g(24);
  g.str(0, "TVCP").u8(4, 3).u8(5, 10).u8(6, 3);
  g.u32(8, 11).u32(12, 22).u32(16, 0xA2B3C4D5);
  g.u8(20, a).u8(21, b).u8(22, c).str(24, texts);
  return g;
}

}  // namespace

TEST(ChatMessage, GoldenBytesBothWays) {
  const Golden g = chat(1, 6, 11, "Server", "hello there");
  save_seed("fuzz_chat_message", "golden", g);
  const ChatMessage m{1, 2, 42, 0xBEEF, "Server", "hello there"};
  EXPECT_EQ(tvcp::decode_chat_message(g.bytes()), m);
  EXPECT_EQ(tvcp::encode_chat_message(m), g.bytes());
}

TEST(ChatMessage, DecoderChecksLengthsAndTexts) {
  const std::string t120(120, 't');
  struct Case {
    const char* what;
    Golden datagram;
    std::optional<ChatMessage> expect;
  };
  // An empty or blank name is replaced by "Peer", but a text with nothing left after the zero cut
  // and trimming refuses the message. The limits are 24 bytes for the name and 120 for the text,
  // tested at the limit and one above. In the junk case the text ends at 16 + 1 + 2 = 19, which is
  // where the extra bytes start.
  std::vector<Case> cases = {
      {"name_len 0 defaults the name", chat(0, 0, 2, "", "hi"), ChatMessage{0, 2, 42, 0xBEEF, "Peer", "hi"}},
      {"blank name defaults", chat(0, 3, 2, "   ", "hi"), ChatMessage{0, 2, 42, 0xBEEF, "Peer", "hi"}},
      {"chat_kind 7 reads as 0", chat(7, 1, 2, "a", "hi"), ChatMessage{0, 2, 42, 0xBEEF, "a", "hi"}},
      {"chat_kind 3 stays", chat(3, 1, 2, "a", "hi"), ChatMessage{3, 2, 42, 0xBEEF, "a", "hi"}},
      {"text_len 120", chat(0, 1, 120, "a", t120), ChatMessage{0, 2, 42, 0xBEEF, "a", t120}},
      {"name_len 24", chat(0, 24, 1, std::string(24, 'n'), "x"),
       ChatMessage{0, 2, 42, 0xBEEF, std::string(24, 'n'), "x"}},
      {"bytes after the text ignored", chat(0, 1, 2, "a", "hi").str(19, "junk"),
       ChatMessage{0, 2, 42, 0xBEEF, "a", "hi"}},
      {"text trimmed, lossy", chat(0, 1, 5, "a", " \xFFok "), ChatMessage{0, 2, 42, 0xBEEF, "a", "\xEF\xBF\xBDok"}},
      {"text_len 0", chat(0, 1, 0, "a", "").resize(17), std::nullopt},
      {"text only spaces", chat(0, 1, 3, "a", "   "), std::nullopt},
      {"text cut at a zero byte to nothing", chat(0, 1, 2, "a", std::string("\0x", 2)), std::nullopt},
      {"text_len 121", chat(0, 1, 121, "a", t120 + "t"), std::nullopt},
      {"name_len 25", chat(0, 25, 1, std::string(25, 'n'), "x"), std::nullopt},
      {"text runs past the end", chat(0, 1, 5, "a", "hi"), std::nullopt},
      {"15 bytes", chat(0, 0, 1, "", "").resize(15), std::nullopt},
      {"1201 bytes", chat(0, 1, 2, "a", "hi").resize(1201), std::nullopt},
      {"kind 10", chat(0, 1, 2, "a", "hi").u8(5, 10), std::nullopt},
      {"version 2", chat(0, 1, 2, "a", "hi").u8(4, 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tvcp::decode_chat_message(c.datagram.bytes()), c.expect) << c.what;
}

TEST(ChatMessage, EncoderCutsNamesAndTexts) {
  // The lengths expected are those after trimming, repair and cutting. In the last case each
  // invalid byte turns into the three-byte U+FFFD, so one byte in becomes three out.
  struct Case { std::string name, text; std::size_t name_len, text_len; } cases[] = {
      {"n", std::string(130, 'x'), 1, 120},
      // The 120th byte falls inside a three-byte character: 118 bytes remain.
      {"n", std::string(118, 'x') + "\xE2\x82\xAC", 1, 118},
      {std::string(30, 'm'), "t", 24, 1},
      {"  spaced  ", "  text  ", 6, 4},
      {"n", "", 1, 0},  // written as given; receivers reject it
      {"\xFF", "\xC3", 3, 3},
  };
  for (const auto& c : cases) {
    const auto b = tvcp::encode_chat_message(ChatMessage{0, 0, 1, 1, c.name, c.text});
    ASSERT_EQ(b.size(), 16 + c.name_len + c.text_len) << c.text;
    EXPECT_EQ(b[14], c.name_len);
    EXPECT_EQ(b[15], c.text_len);
    // Name and text are checked as one run of bytes; a character cut in half at the end of either
    // would make it invalid.
    EXPECT_TRUE(text::is_valid_utf8(std::string(b.begin() + 16, b.end())));
  }
}

TEST(KillFeed, GoldenBytesBothWays) {
  // The lengths 5, 3 and 6 split the joined string into Alice, Bob and Pistol, for 24 + 14 = 38
  // bytes in all.
  const Golden g = kill_feed(5, 3, 6, "AliceBobPistol");
  save_seed("fuzz_kill_feed", "golden", g);
  const KillFeed f{3, 11, 22, 0xA2B3C4D5, "Alice", "Bob", "Pistol"};
  EXPECT_EQ(tvcp::decode_kill_feed(g.bytes()), f);
  EXPECT_EQ(tvcp::encode_kill_feed(f), g.bytes());
}

TEST(KillFeed, DecoderChecksLengthsAndDefaultsNames) {
  struct Case {
    const char* what;
    Golden datagram;
    std::optional<KillFeed> expect;
  };
  // Unlike a chat text, no name here is required: each empty or blank one gets its own default, so
  // a bare 24-byte header is a full entry. In the blank case the lengths 1, 2 and 1 share out the
  // four spaces. Lengths that add up to more than the bytes present are refused, as with 2 + 2 + 2
  // = 6 against the 5 bytes of "abcde".
  std::vector<Case> cases = {
      {"24 bytes, no names", kill_feed(0, 0, 0, ""), KillFeed{3, 11, 22, 0xA2B3C4D5, "Player", "Target", "Weapon"}},
      {"blank names default", kill_feed(1, 2, 1, "    "), KillFeed{3, 11, 22, 0xA2B3C4D5, "Player", "Target", "Weapon"}},
      {"reserved bytes ignored", kill_feed(1, 1, 1, "abc").u8(7, 9).u8(23, 9),
       KillFeed{3, 11, 22, 0xA2B3C4D5, "a", "b", "c"}},
      {"lengths of 24", kill_feed(24, 24, 24, std::string(72, 'z')),
       KillFeed{3, 11, 22, 0xA2B3C4D5, std::string(24, 'z'), std::string(24, 'z'), std::string(24, 'z')}},
      {"player name length 25", kill_feed(25, 0, 0, std::string(25, 'z')), std::nullopt},
      {"weapon name length 25", kill_feed(0, 0, 25, std::string(25, 'z')), std::nullopt},
      {"lengths exceed the bytes", kill_feed(2, 2, 2, "abcde"), std::nullopt},
      {"23 bytes", kill_feed(0, 0, 0, "").resize(23), std::nullopt},
      {"kind 9", kill_feed(0, 0, 0, "").u8(5, 9), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tvcp::decode_kill_feed(c.datagram.bytes()), c.expect) << c.what;
}

TEST(KillFeed, EncoderCutsEachName) {
  // The encoder writes an empty name with length 0 and leaves the default to the decoder. The last
  // name is trimmed and its invalid byte becomes three, so it starts at 24 + 24 + 0 = 48 and the
  // datagram ends at 51.
  const auto b = tvcp::encode_kill_feed(KillFeed{0, 1, 2, 3, std::string(30, 'p'), "", " \xFF "});
  ASSERT_EQ(b.size(), 24u + 24 + 0 + 3);
  EXPECT_EQ(b[20], 24);
  EXPECT_EQ(b[21], 0);
  EXPECT_EQ(b[22], 3);
  // The decoder ignores these two reserved bytes, but the encoder must still write them as zero.
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(b[23], 0);
  EXPECT_EQ(std::string(b.begin() + 48, b.end()), "\xEF\xBF\xBD");
}
