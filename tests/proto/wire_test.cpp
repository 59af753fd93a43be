/*
 * Pins the wire format at byte level: readers run over literal byte arrays, and writer output is
 * compared with the exact bytes expected. Reads return an optional, so a short buffer shows up as
 * an empty result rather than an exception. Text cases cover trimming, padding and U+FFFD
 * replacement in both directions.
 */
#include "proto/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovrik::wire;

namespace {
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

TEST(WireReader, ReadsLittleEndianAndFailsWithoutAdvancing) {
  Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  WireReader r(b);
  EXPECT_EQ(r.read_u16(), 0x0201);
  EXPECT_EQ(r.read_u32(), 0x06050403u);
  // Three bytes remain and four are needed; the position stays at 6, so the next read_u8 still
  // gets 0x07.
  EXPECT_FALSE(r.read_u32().has_value());
  EXPECT_EQ(r.position(), 6u);
  EXPECT_EQ(r.read_u8(), 0x07);
  EXPECT_FALSE(r.read_vec3().has_value());
  EXPECT_EQ(r.position(), 7u);
}

TEST(WireReader, BoundedReaderStopsAtDeclaredLength) {
  Bytes b = {1, 2, 3, 4, 5, 6};
  // The 4 is an end offset from the start of the buffer, not a count from the start position 2:
  // after bytes 3 and 4 the reader is exhausted, though 5 and 6 follow.
  WireReader r(b, 4, 2);
  EXPECT_EQ(r.read_u16(), 0x0403);
  EXPECT_FALSE(r.read_u8().has_value());
}

TEST(WireReader, FixedStrings) {
  // Fields holding a NUL need an explicit length, since a plain literal would end there. Text
  // stops at the first NUL and is then trimmed.
  struct Case { std::string field; std::string text; } cases[] = {
      {std::string("ab\0cd", 5), "ab"},
      {"     ", ""},
      {std::string("a\xFFz", 3), "a\xEF\xBF\xBDz"},
      {std::string(" x \0\0", 5), "x"},
  };
  for (const auto& c : cases) {
    Bytes b = bytes_of(c.field);
    WireReader r(b);
    EXPECT_EQ(r.read_fixed_str(b.size()), c.text);
    // The whole field is consumed even when the text is shorter, keeping later fields aligned.
    EXPECT_EQ(r.position(), b.size());
  }
  Bytes shortb = {'a', 'b'};
  WireReader r(shortb);
  EXPECT_FALSE(r.read_fixed_str(3).has_value());
}

TEST(Wire, RoomCodes) {
  auto code = [](std::string_view s) {
    RoomCode c{};
    // Copies six characters unchecked, so s must have at least six.
    for (size_t i = 0; i < 6; ++i) c[i] = static_cast<uint8_t>(s[i]);
    return c;
  };
  EXPECT_TRUE(is_room_code(code("23ABYZ")));
  for (auto bad : {"23ABIZ", "23ABOZ", "03ABCD", "13ABCD", "23abcd"}) EXPECT_FALSE(is_room_code(code(bad))) << bad;
  RoomCode none{};
  EXPECT_FALSE(is_room_code(none));
  EXPECT_TRUE(is_room_code_none(none));
  EXPECT_EQ(room_code_display(code("ABC234")), "ABC-234");
}

TEST(Wire, FixedPointRoundsHalfAwayFromZeroAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  // The value is clamped to lo..hi before scaling: 10 becomes 2, then 200. NaN and infinity give
  // 0, while finite overflow saturates: 500 * 100 = 50000 becomes 32767.
  struct Case { float v, lo, hi, scale; int16_t out; } cases[] = {
      {2.5f, -1e9f, 1e9f, 1.0f, 3},
      {-2.5f, -1e9f, 1e9f, 1.0f, -3},
      {std::nanf(""), -1e9f, 1e9f, 1.0f, 0},
      {inf, -1e9f, 1e9f, 100.0f, 0},
      {1.234f, -1e9f, 1e9f, 100.0f, 123},
      {500.0f, -1e9f, 1e9f, 100.0f, 32767},
      {-500.0f, -1e9f, 1e9f, 100.0f, -32768},
      {10.0f, -2.0f, 2.0f, 100.0f, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_fixed(c.v, c.lo, c.hi, c.scale), c.out) << c.v;
  EXPECT_FLOAT_EQ(decode_fixed(123, 100.0f), 1.23f);
}

TEST(WireWriter, TextsAreTrimmedCutAndPadded) {
  WireWriter w;
  // Trimming leaves three two-byte characters. A limit of 5 would split the third, so only 4 bytes
  // are kept and the length prefix says 4.
  w.len_str("  \xC3\xA9\xC3\xA9\xC3\xA9 ", 5).fixed_str("ab", 4);
  Bytes expect = {4, 0xC3, 0xA9, 0xC3, 0xA9, 'a', 'b', 0, 0};
  EXPECT_EQ(w.buffer(), expect);

  // Texts that are not UTF-8 are written with U+FFFD in place of each bad part.
  WireWriter v;
  v.len_str("x\xFF", 10).fixed_str("\xC3", 4);
  // The replacement character takes all three bytes, so y is dropped.
  const std::size_t n = v.text("\xFFy", 3);
  EXPECT_EQ(n, 3u);
  Bytes lossy = {4, 'x', 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 0, 0xEF, 0xBF, 0xBD};
  EXPECT_EQ(v.buffer(), lossy);
}

TEST(Wire, Header) {
  Bytes b = bytes_of("TVRL\x01\x05");
  auto h = read_header(b);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->magic, kMagicTvrl);
  EXPECT_EQ(h->version, 1);
  EXPECT_EQ(h->kind, 5);
  // Five bytes are one short of magic, version and kind.
  EXPECT_FALSE(read_header(bytes_of("TVRL\x01")).has_value());
}
