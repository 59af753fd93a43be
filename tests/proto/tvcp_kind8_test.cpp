/*
 * Pins the byte format of the kind 8 datagram by comparing hand-built bytes with message values in
 * both directions. Two builders describe the same sub-kind 5 content, one as wire bytes and one as
 * a struct, so a case can vary a parameter and compare the results. The decoder takes a datagram
 * whole or returns nullopt, and normalises a few odd values on the way. The encoder is looser: it
 * limits counts and small numbers but passes floats through, so it can write datagrams that the
 * decoder refuses.
 */
#include "proto/tvcp_kind8.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/unit/tvcp_fixtures.h"

namespace tovrik::tvcp {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Kind8Message and not in the unnamed one below. A failed comparison then shows the encoded
// message in place of GoogleTest's default print.
void PrintTo(const Kind8Message& m, std::ostream* os) {
  testing::print_encoded("sub-kind", m.sub_kind(), encode_kind8_message(m), os);
}
}  // namespace tovrik::tvcp

namespace {

using namespace tovrik::tvcp;
using namespace tovrik::testing;
using Bytes = std::vector<std::uint8_t>;

ByteBuilder k8(unsigned sub_kind, unsigned payload_len) { return shared_header(8, sub_kind, payload_len); }
Kind8Message msg(Kind8Body body) { return {kHeader, std::move(body)}; }

// Sub-kind 5 with `n` records whose `b` is (b0, -1, 1).
ByteBuilder sub5(unsigned payload_len, unsigned n, float b0 = 0, float x = 1) {
  // The payload length is passed in, not worked out from n, so a case can make the two disagree.
  // Consistent input needs 8 + 32 * n, since a record is 8 bytes of id, 12 of point and 12 of
  // floats.
  auto out = k8(5, payload_len).u32(1).u16(2).u8(n).u8(1);
  for (unsigned i = 0; i < n; ++i) out.u64(i).point(x, 2, 3).f32(b0).f32(-1).f32(1);
  return out;
}
// Struct twin of sub5: ids, points and floats must be the same in both, or the comparisons fail.
// The record count has no field here and comes from the vector's size.
Kind8Sub5 records5(unsigned n, float b0 = 0, float x = 1) {
  Kind8Sub5 s{1, 2, true, {}};
  for (unsigned i = 0; i < n; ++i) s.records.push_back({i, {x, 2, 3}, {b0, -1, 1}});
  return s;
}

TEST(Kind8, GoldenDatagramsDecodeAndEncodeBothWays) {
  ByteBuilder s5 = k8(5, 72).u32(1).u16(2).u8(2).u8(1);
  s5.u64(7).point(1, 2, 3).f32(720).f32(-720).f32(0.5f);
  s5.u64(8).point(4, 5, 6).f32(0).f32(0).f32(0);
  struct Golden {
    const char* name;
    Bytes bytes;
    Kind8Body body;
  } goldens[] = {
      {"sub1", k8(1, 16).u8(0x42).zeros(3).u32(1).u32(2).u32(3), Kind8Sub1{0x42, 1, 2, 3}},
      {"sub2", k8(2, 32).u8(3).u8(0).u16(0x0506).u32(7).point(1, 2, 3).point(-1, -2, -3),
       Kind8Sub2{3, 0x0506, 7, {1, 2, 3}, {-1, -2, -3}}},
      {"sub3", k8(3, 16).u32(1).f32(1e30f).u32(2).u8(1).zeros(3), Kind8Sub3{1, 1e30f, 2, true}},
      {"token_update", k8(4, 16).u8(1).u8(0).u16(9).u32(42).u32(5).u32(6), Kind8TokenUpdate{true, 9, 42, 5, 6}},
      {"sub5", s5,
       Kind8Sub5{1, 2, true, {{7, {1, 2, 3}, {720, -720, 0.5f}}, {8, {4, 5, 6}, {0, 0, 0}}}}},
  };
  for (const auto& g : goldens) {
    SCOPED_TRACE(g.name);
    save_seed("fuzz_kind8", g.name, g.bytes);
    EXPECT_EQ(decode_kind8_message(g.bytes), msg(g.body));
    EXPECT_EQ(encode_kind8_message(msg(g.body)), g.bytes);
  }
}

TEST(Kind8, DecoderNormalisesAndSkipsReservedBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    Kind8Body expected;
  } cases[] = {
      {"sub1 reserved bytes not read", k8(1, 16).u8(1).u8(0xFF).u8(0xFF).u8(0xFF).u32(1).u32(2).u32(3),
       Kind8Sub1{1, 1, 2, 3}},
      {"sub2 a 200", k8(2, 32).u8(200).u8(0).u16(0).u32(0).point(0, 0, 0).point(0, 0, 0), Kind8Sub2{3, 0, 0, {}, {}}},
      {"sub3 b -0.0", k8(3, 16).u32(1).f32(-0.0f).u32(2).u8(0).zeros(3), Kind8Sub3{1, -0.0f, 2, false}},
      {"token update active byte 5", k8(4, 16).u8(5).u8(0).u16(0).u32(3).u32(0).u32(0),
       Kind8TokenUpdate{true, 0, 3, 0, 0}},
      {"sub5 of 24 bytes", sub5(8, 0), records5(0)},
      {"bytes after the payload", sub5(8, 0).zeros(32), records5(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind8_message(c.bytes), msg(c.expected));
  }
}

// Several cases keep the rest of the datagram consistent, so that the named defect is what gets it
// rejected: 17 records come with the full 8 + 17 * 32 bytes, and the 1201 bytes still declare a
// valid payload of 16.
TEST(Kind8, DecoderRejectsBrokenDatagrams) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"15 bytes", ByteBuilder(k8(1, 0)).truncate(15)},
      {"1201 bytes", k8(1, 16).zeros(1201 - 16)},
      {"payload length past the end", k8(1, 17).zeros(16)},
      {"kind 7", ByteBuilder().magic_tvcp(7).u8(1).u8(0).u32(0).u16(0).u16(16).zeros(16)},
      {"sub-kind 0", k8(0, 16).zeros(16)},
      {"sub-kind 6", k8(6, 16).zeros(16)},
      {"sub1 of 31 bytes", k8(1, 15).zeros(15)},
      {"sub2 point_b at -100000", k8(2, 32).zeros(8).point(0, 0, 0).point(0, -100000, 0)},
      {"sub2 point_a NaN", k8(2, 32).zeros(8).point(kNaN, 0, 0).point(0, 0, 0)},
      {"sub3 b -0.5", k8(3, 16).u32(1).f32(-0.5f).zeros(8)},
      {"sub3 b infinite", k8(3, 16).u32(1).f32(kInf).zeros(8)},
      {"sub3 b NaN", k8(3, 16).u32(1).f32(kNaN).zeros(8)},
      {"token update cut short", k8(4, 15).zeros(15)},
      {"sub5 17 records", sub5(8 + 17 * 32, 17)},
      {"sub5 record b 720.5", sub5(8 + 32, 1, 720.5f)},
      {"sub5 record b -720.5", sub5(8 + 32, 1, -720.5f)},
      {"sub5 record b NaN", sub5(8 + 32, 1, kNaN)},
      {"sub5 record point out of bounds", sub5(8 + 32, 1, 0, 100000)},
      {"sub5 count above the records present", ByteBuilder(sub5(8 + 32, 1)).set_u8(22, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind8_message(c.bytes), std::nullopt);
  }
}

// Bytes are compared instead of messages, which lets a NaN be checked although it does not equal
// itself.
TEST(Kind8, EncoderClampsAndCutsButWritesFloatsAsStored) {
  struct Case {
    const char* name;
    Kind8Body body;
    Bytes expected;
  } cases[] = {
      {"sub2 a above 3, points as stored", Kind8Sub2{9, 1, 2, {1e6f, 0, 0}, {0, 0, kNaN}},
       k8(2, 32).u8(3).u8(0).u16(1).u32(2).point(1e6f, 0, 0).point(0, 0, kNaN)},
      {"sub3 b as stored", Kind8Sub3{1, -5, 2, true}, k8(3, 16).u32(1).f32(-5).u32(2).u8(1).zeros(3)},
      {"token update active written as 1", Kind8TokenUpdate{true, 1, 2, 3, 4},
       k8(4, 16).u8(1).u8(0).u16(1).u32(2).u32(3).u32(4)},
      {"sub5 20 records cut to 16, b as stored", records5(20, 1000), sub5(8 + 16 * 32, 16, 1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_kind8_message(msg(c.body)), c.expected);
  }
  // 16 header bytes, 8 before the records and 16 records of 32 bytes.
  EXPECT_EQ(encode_kind8_message(msg(records5(16))).size(), 536u);
}

}  // namespace
