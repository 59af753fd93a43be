/*
 * Checks kind-6 datagrams, a 16-byte header followed by one of three sub-kinds, in both directions
 * and on the relay path. Small builders write the bytes while msg1 and msg2 make the matching
 * messages from the same numbers, so the two sides have to be changed together. Sub-kind 1 may end
 * in tagged tails, which the decoder reads leniently, while counts and lengths are strict.
 * Sub-kind 2 has a relay byte that decoding drops, so it travels beside the message, from the raw
 * bytes to the relay encoder.
 */
#include "proto/tvcp_kind6.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/unit/tvcp_fixtures.h"

// GCC 12 at -O2 reports the variants inside the large case tables below as
// maybe uninitialized; every element is fully initialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tovrik::tvcp {
// The encoder leaves out default tails and the relay byte, so the printed bytes can differ from
// the datagram that was decoded.
void PrintTo(const Kind6Message& m, std::ostream* os) {
  testing::print_encoded("sub-kind", m.sub_kind(), encode_kind6_message(m), os);
}
}  // namespace tovrik::tvcp

namespace {

using namespace tovrik::tvcp;
using namespace tovrik::testing;
using Bytes = std::vector<std::uint8_t>;

// The shared 16-byte header as its table gives it.
ByteBuilder k6(unsigned sub_kind, unsigned payload_len) { return shared_header(6, sub_kind, payload_len); }

// Sub-kind 1 up to its pairs, with `n` pairs (i, i + 1000).
ByteBuilder sub1(unsigned payload_len, unsigned n) {
  // The fixed part is 8 + 4 + 4 + 1 + 1 = 18 bytes and a pair adds 8, so two pairs declare 34.
  // Tails appended later have to be included in payload_len by the caller.
  auto b = k6(1, payload_len).u64(0x0102030405060708).u32(9).u32(10).u8(n).u8(0x44);
  for (unsigned i = 0; i < n; ++i) b.u32(i).u32(i + 1000);
  return b;
}
std::vector<Kind6Pair> pairs(unsigned n) {
  std::vector<Kind6Pair> out;
  for (unsigned i = 0; i < n; ++i) out.push_back({i, i + 1000});
  return out;
}
Kind6Message msg1(unsigned n, Kind6TailB1 b1 = {}, Kind6TailB2 b2 = {}) {
  return {kHeader, Kind6Sub1{0x0102030405060708, 9, 10, 0x44, pairs(n), b1, b2}};
}

// Sub-kind 2 up to its pairs, relay byte `relay`.
ByteBuilder sub2(unsigned payload_len, unsigned n, unsigned relay = 0) {
  // The fixed part is 38 bytes long and ends with the relay byte, which puts that byte at 16 + 37
  // = 53 in the datagram. The optional trailing byte after the pairs is left to the caller.
  auto b = k6(2, payload_len).u64(0xA1A2A3A4A5A6A7A8);
  for (unsigned i = 1; i <= 15; ++i) b.u8(i);
  b.u8(0x5B).u64(0xC1C2C3C4C5C6C7C8).u32(0xD1D2D3D4).u8(n).u8(relay);
  for (unsigned i = 0; i < n; ++i) b.u32(i).u32(i + 1000);
  return b;
}
Kind6Message msg2(unsigned n, std::uint8_t trailing) {
  Kind6Sub2 s{0xA1A2A3A4A5A6A7A8, {}, 0x5B, 0xC1C2C3C4C5C6C7C8, 0xD1D2D3D4, pairs(n), trailing};
  // Bytes 1 to 15 fill five groups of three in order: i = 7 gives groups[2][1] = 8.
  for (unsigned i = 0; i < 15; ++i) s.groups[i / 3][i % 3] = static_cast<std::uint8_t>(i + 1);
  return {kHeader, s};
}

ByteBuilder tail_b1(unsigned a, unsigned b, int c, int d, unsigned e) {
  return ByteBuilder().u8(0xB1).u8(a).u16(b).i16(c).i16(d).u16(e);
}
ByteBuilder tail_b2(std::uint64_t a, std::uint32_t b, std::uint32_t c) {
  return ByteBuilder().u8(0xB2).u64(a).u32(b).u32(c);
}
// Joins bytes only; the payload length already written on the left side is not adjusted.
ByteBuilder operator+(ByteBuilder a, const ByteBuilder& b) {
  for (auto x : b.bytes()) a.u8(x);
  return a;
}

TEST(Kind6, GoldenDatagramsDecodeAndEncodeBothWays) {
  // A 0xB1 tail takes 10 bytes with its tag and a 0xB2 tail 17, so sub1_tails declares 34 + 10 +
  // 17 = 61. In sub2_bare the trailing byte is missing and reads as 0.
  struct Golden {
    const char* name;
    Bytes bytes;
    Kind6Message message;
  } goldens[] = {
      {"sub1", sub1(34, 2), msg1(2)},
      {"sub1_tails", sub1(61, 2) + tail_b1(254, 2000, -1500, 2000, 1500) + tail_b2(7, 8, 9),
       msg1(2, {254, 2000, -1500, 2000, 1500}, {7, 8, 9})},
      {"sub2", sub2(47, 1).u8(9), msg2(1, 9)},
      {"sub2_bare", sub2(38, 0), msg2(0, 0)},
      {"sub3", k6(3, 9).u8(2).u8(1).u8(1).u8(0x77).u8(4).str("Anna"),
       {kHeader, Kind6Sub3{2, 1, true, 0x77, "Anna"}}},
  };
  for (const auto& g : goldens) {
    SCOPED_TRACE(g.name);
    save_seed("fuzz_kind6", g.name, g.bytes);
    EXPECT_EQ(decode_kind6_message(g.bytes), g.message);
    EXPECT_EQ(encode_kind6_message(g.message), g.bytes);
  }
}

TEST(Kind6, DecoderReadsTailsAndNormalises) {
  const Kind6TailB1 defaults;
  // Reading of tails stops at an unknown tag, at a tail that is too short or at the end of the
  // declared payload, and none of these rejects the datagram. Values are clamped, so b goes from
  // 100 to 350 and from 60000 to 3000. In sub-kind 3 the first byte is different: 7 falls back to
  // 0, not to the nearest valid value.
  struct Case {
    const char* name;
    Bytes bytes;
    Kind6Message expected;
  } cases[] = {
      {"tails in the other order", sub1(61, 0) + tail_b2(1, 2, 3) + tail_b1(5, 400, 1, 2, 3) + ByteBuilder().zeros(16),
       msg1(0, {5, 400, 1, 2, 3}, {1, 2, 3})},
      {"0xB1 with 8 bytes stops reading", sub1(27, 0) + ByteBuilder().u8(0xB1).zeros(8), msg1(0)},
      {"0xB2 with 15 bytes stops reading", sub1(34, 0) + ByteBuilder().u8(0xB2).u64(1).u32(2).u16(3).u8(4),
       msg1(0)},
      {"0xB1 fields clamped", sub1(28, 0) + tail_b1(1, 100, -2000, 3000, 2000), msg1(0, {1, 350, -1500, 2000, 1500})},
      {"0xB1 b above 3000", sub1(28, 0) + tail_b1(1, 60000, 0, -1001, 0), msg1(0, {1, 3000, 0, -1000, 0})},
      {"a repeated tail replaces the earlier one",
       sub1(38, 0) + tail_b1(1, 500, 1, 1, 1) + tail_b1(2, 600, 2, 2, 2), msg1(0, {2, 600, 2, 2, 2})},
      {"an unknown tag ends the tail area", sub1(29, 0) + ByteBuilder().u8(0x00) + tail_b1(1, 500, 1, 1, 1),
       msg1(0)},
      {"a tail after the declared payload is not read", sub1(18, 0) + tail_b1(1, 500, 1, 1, 1), msg1(0)},
      {"64 pairs", sub1(18 + 512, 64), msg1(64)},
      {"sub2 relay byte discarded, bytes after the trailing byte ignored", sub2(49, 1, 0xEE).u8(9).u8(1).u8(2),
       msg2(1, 9)},
      {"sub3 clamps", k6(3, 5).u8(7).u8(9).u8(5).u8(0).u8(0), {kHeader, Kind6Sub3{0, 2, true, 0, "Peer"}}},
      {"sub3 blank name", k6(3, 8).u8(3).u8(2).u8(0).u8(0).u8(3).str("   "),
       {kHeader, Kind6Sub3{3, 2, false, 0, "Peer"}}},
  };
  // Rows that expect a plain msg1(0) rely on these defaults to mean that no tail was read.
  EXPECT_EQ(defaults, (Kind6TailB1{255, 1000, 0, 0, 0}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind6_message(c.bytes), c.expected);
  }
}

TEST(Kind6, DecoderRejectsBrokenDatagrams) {
  // Cutting sub1(33, 2) to 49 bytes makes the size agree with the declared length, so the second
  // pair, one byte short, is the only fault. Counts of 65 and 25 are refused even with all pairs
  // present.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"15 bytes", ByteBuilder(k6(3, 0)).truncate(15)},
      {"1201 bytes", sub1(18, 0).zeros(1201 - 34)},
      {"payload length past the end", sub1(35, 0)},
      {"sub-kind 0", k6(0, 5).zeros(5)},
      {"sub-kind 4", k6(4, 5).zeros(5)},
      {"kind 7", ByteBuilder().magic_tvcp(7).u8(3).u8(0).u32(0).u16(0).u16(5).zeros(5)},
      {"version 2", ByteBuilder().str("TVCP").u8(2).u8(6).u8(3).u8(0).u32(0).u16(0).u16(5).zeros(5)},
      {"sub1 shorter than its fixed part", ByteBuilder(sub1(17, 0)).truncate(33)},
      {"sub1 pair count 65", sub1(18 + 520, 65)},
      {"sub1 pair missing a byte", ByteBuilder(sub1(33, 2)).truncate(49)},
      {"sub2 pair count 25", sub2(38 + 200, 25)},
      {"sub2 shorter than its fixed part", ByteBuilder(sub2(37, 0)).truncate(53)},
      {"sub3 name length 25", k6(3, 30).zeros(4).u8(25).str(std::string(25, 'n'))},
      {"sub3 name past the payload", k6(3, 7).zeros(4).u8(3).str("ab")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind6_message(c.bytes), std::nullopt);
  }
}

TEST(Kind6, EncoderCutsListsClampsTailsAndSkipsDefaults) {
  // The two-byte letter occupies bytes 23 and 24, so a cut at 24 would split it and the whole
  // letter goes.
  std::string name23 = std::string(23, 'a') + "\xC3\xA9";
  // One field that differs from its default is enough to write a tail, and then all its fields are
  // written. The first byte of sub-kind 3 goes out as 9, although the decoder would turn a 7 into
  // 0.
  struct Case {
    const char* name;
    Kind6Message message;
    Bytes expected;
  } cases[] = {
      {"70 pairs write 64", msg1(70), sub1(18 + 512, 64)},
      {"only tail_b1.a changed", msg1(0, {254, 1000, 0, 0, 0}), sub1(28, 0) + tail_b1(254, 1000, 0, 0, 0)},
      {"tail_b1 clamped when written", msg1(0, {255, 100, 0, 0, 60000}), sub1(28, 0) + tail_b1(255, 350, 0, 0, 1500)},
      {"only tail_b2 set", msg1(0, {}, {0, 0, 1}), sub1(35, 0) + tail_b2(0, 0, 1)},
      {"sub2 30 pairs write 24, trailing 0 dropped", msg2(30, 0), sub2(38 + 192, 24)},
      {"sub3 clamps and cuts", {kHeader, Kind6Sub3{9, 5, true, 1, std::string(30, 'n')}},
       k6(3, 29).u8(9).u8(2).u8(1).u8(1).u8(24).str(std::string(24, 'n'))},
      {"sub3 name cut on a character boundary", {kHeader, Kind6Sub3{1, 0, false, 0, name23}},
       k6(3, 28).u8(1).zeros(3).u8(23).str(std::string(23, 'a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_kind6_message(c.message), c.expected);
  }
  // The largest kind-6 datagram.
  EXPECT_EQ(encode_kind6_message(msg1(64, {1, 400, 0, 0, 0}, {1, 1, 1})).size(), 573u);
}

TEST(Kind6, RelayCarriesByte53OfSubKind2Only) {
  // A received sub-kind 2 with relay byte 0xEE and trailing byte 9 comes out
  // of decode + relay encode as it went in.
  const Bytes received = sub2(47, 1, 0xEE).u8(9);
  auto m = decode_kind6_message(received);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(read_kind6_relay_byte(received), 0xEE);
  // Decoding has already lost 0xEE, so it must come from the received bytes; the plain encoder
  // would write 0 there.
  EXPECT_EQ(encode_kind6_relay(*m, read_kind6_relay_byte(received)), received);

  // A trailing byte of 0 is dropped on the way.
  const Bytes zero_trailing = sub2(47, 1, 0xEE).u8(0);
  m = decode_kind6_message(zero_trailing);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(encode_kind6_relay(*m, 0xEE), sub2(46, 1, 0xEE).bytes());

  // Other sub-kinds ignore the relay byte.
  const Kind6Message sub3{kHeader, Kind6Sub3{1, 1, true, 1, std::string(40, 'x')}};
  // With eight pairs byte 53 lies inside a pair, and sub-kind 3 is only 16 + 5 + 24 = 45 bytes
  // long, so writing the relay byte would damage data in one case and miss the datagram in the
  // other.
  for (const auto& other : {msg1(8), sub3}) EXPECT_EQ(encode_kind6_relay(other, 0xEE), encode_kind6_message(other));
  const Bytes sent = encode_kind6_message(msg1(64, {1, 400, 0, 0, 0}, {1, 1, 1}));
  // Makes sure that byte 53 exists, so a 0 from the reader is not down to a short datagram.
  ASSERT_GT(sent.size(), kKind6RelayByteOffset);
  EXPECT_EQ(read_kind6_relay_byte(sent), 0) << "byte 53 of another sub-kind is no relay byte";
}

}  // namespace
