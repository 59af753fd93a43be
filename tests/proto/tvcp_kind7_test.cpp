/*
 * Checks the seventeen sub-kinds of kind-7 datagrams, each behind the shared 16-byte header, by
 * comparing hand-built bytes with messages in both directions. Sub-kinds 10, 11, 13 and 17 carry
 * lists, and for each of them a rec function appends one record to a builder while a record
 * function makes the matching struct; their default values must stay in step. The decoder repairs
 * small fields such as flags and refuses bad floats, counts and lengths. The encoder clamps,
 * replaces or cuts instead, and the last test confirms that its fullest output is still accepted
 * by the decoder.
 */
#include "proto/tvcp_kind7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/unit/tvcp_fixtures.h"

namespace tovrik::tvcp {
// The output comes from the encoder, so over-long lists and out-of-range values appear already cut
// or clamped in a failure text.
void PrintTo(const Kind7Message& m, std::ostream* os) {
  testing::print_encoded("sub-kind", m.sub_kind(), encode_kind7_message(m), os);
}
}  // namespace tovrik::tvcp

namespace {

using namespace tovrik::tvcp;
using namespace tovrik::testing;
using Bytes = std::vector<std::uint8_t>;

ByteBuilder k7(unsigned sub_kind, unsigned payload_len) { return shared_header(7, sub_kind, payload_len); }
Kind7Message msg(Kind7Body body) { return {kHeader, std::move(body)}; }

// Sub-kind 10 record as its table gives it.
ByteBuilder& rec10(ByteBuilder& b, unsigned values, std::string_view text, float e = 1, float x = 1) {
  // The fixed part is 32 bytes, with the point at record offset 16 and e at 28; four bytes per
  // value and then the text follow. The record is appended to b itself and b is returned, so calls
  // can be nested or continued.
  b.u32(1).u32(2).u32(3).u8(1).u8(values).u8(text.size()).u8(0).point(x, 2, 3).f32(e);
  for (unsigned i = 0; i < values; ++i) b.u32(100 + i);
  return b.str(text);
}
Kind7Sub10Record record10(unsigned values, std::string text, float e = 1, float x = 1) {
  Kind7Sub10Record r{1, 2, 3, true, {x, 2, 3}, e, {}, std::move(text)};
  for (unsigned i = 0; i < values; ++i) r.values.push_back(100 + i);
  return r;
}
ByteBuilder sub10(unsigned payload_len, unsigned part, unsigned parts, unsigned n) {
  // Four bytes of id, then part, parts, count and a zero byte make 8, so the first record begins
  // at datagram offset 16 + 8 = 24. Rows that patch single bytes depend on these offsets.
  return k7(10, payload_len).u32(0xA).u8(part).u8(parts).u8(n).u8(0);
}

ByteBuilder& rec11(ByteBuilder& b, unsigned i) { return b.u64(i).point(1, 2, 3).u32(4).u8(1).u8(i); }
Kind7Sub11Record record11(unsigned i) { return {i, {1, 2, 3}, 4, true, static_cast<std::uint8_t>(i)}; }

ByteBuilder& rec13(ByteBuilder& b, float w = 1, float z = 7) {
  // A record is 40 bytes long: 12 bytes of numbers, the point at offset 12 and the four rotation
  // floats from offset 24, with w last.
  return b.u16(2).u8(3).u8(0).u64(4).point(5, 6, z).f32(0).f32(0).f32(0).f32(w);
}
Kind7Sub13Record record13(float w = 1, float z = 7) { return {2, 3, 4, {5, 6, z}, {0, 0, 0, w}}; }
ByteBuilder sub13(unsigned payload_len, unsigned part, unsigned parts, unsigned n) {
  return k7(13, payload_len).u32(1).u8(part).u8(parts).u8(n).u8(0);
}

ByteBuilder& rec17(ByteBuilder& b, std::uint32_t id, int c = -1) {
  // A record is 24 bytes long. Here c is an int, so a case can pass a raw byte such as 0x80 that
  // does not fit the signed field of record17.
  return b.u32(id).u16(6).i8(c).u8(7).u64(8).u32(9).u32(10);
}
Kind7Sub17Record record17(std::uint32_t id, std::int8_t c = -1) { return {id, 6, c, 7, 8, 9, 10}; }

ByteBuilder sub15(float b, float element0 = -4) {
  // The payload is 1 + 16 * 4 + 4 = 69 bytes. Elements run from -4 to 3.5 in steps of 0.5, which
  // floats hold exactly, so comparing them for equality is sound. Element 0 is a parameter so that
  // one bad element can be planted.
  auto out = k7(15, 69).u8(1).f32(element0);
  for (int i = 1; i < 16; ++i) out.f32(i * 0.5f - 4);
  return out.f32(b);
}
Kind7Sub15 matrix15(float b, float element0 = -4) {
  Kind7Sub15 m{true, {}, b};
  for (int i = 0; i < 16; ++i) m.matrix[i] = i * 0.5f - 4;
  m.matrix[0] = element0;
  return m;
}

TEST(Kind7, GoldenDatagramsDecodeAndEncodeBothWays) {
  // The rec functions need a named builder to append to, so datagrams with records are prepared
  // ahead of the table. The length here is 8 for the list header, 32 + 2 * 4 + 3 = 43 for the
  // first record and 32 for the bare second one, 83 in all.
  ByteBuilder s10 = sub10(83, 1, 3, 2);
  rec10(s10, 2, "abc", 50000);
  s10.u32(4).u32(5).u32(6).u8(0).u8(0).u8(0).u8(0).point(0, 0, 0).f32(0);
  ByteBuilder s11 = k7(11, 54).u8(2).u8(0);
  // The inner call runs first, so record 1 is written before record 6.
  rec11(rec11(s11, 1), 6);
  ByteBuilder s13 = sub13(48, 0, 1, 1);
  rec13(s13);
  ByteBuilder s17 = k7(17, 30).u32(1).u8(1).u8(0);
  rec17(s17, 5);

  // Several rows sit on an inclusive limit: 10000 in sub3, 50000 in the first sub10 record, 150 in
  // sub15, and 23, 59 and 1 in sub16. The two text lengths of sub9 and the value and text counts
  // of sub10 are on the wire only; the structs derive them from their contents.
  struct Golden {
    const char* name;
    Bytes bytes;
    Kind7Body body;
  } goldens[] = {
      {"sub1", k7(1, 36).u32(0x01020304).u16(0x0506).u8(1).u8(0).u8(6).u8(1).u8(2).u8(0).point(1, 2, 3).point(-4, -5, -6),
       Kind7Sub1{0x01020304, 0x0506, true, false, 6, true, 2, {1, 2, 3}, {-4, -5, -6}}},
      {"sub2", k7(2, 8).u32(7).u8(1).u8(0xAA).u8(0xBB).u8(0), Kind7Sub2{7, true, 0xAA, 0xBB}},
      {"sub3", k7(3, 32).u64(0x1122334455667788).point(10, 20, 30).f32(10000).u32(5).u8(1).zeros(3),
       Kind7Sub3{0x1122334455667788, {10, 20, 30}, 10000, 5, true}},
      {"sub4", k7(4, 8).u32(9).u8(0x42).u16(0xBEEF).u8(0), Kind7Sub4{9, 0x42, 0xBEEF}},
      {"sub5", k7(5, 28).u64(1).point(1, 1, 1).f32(-123.5f).u32(77), Kind7Sub5{1, {1, 1, 1}, -123.5f, 77}},
      {"sub6", k7(6, 6).u8(1).u8(8).u32(0xFFFFFFFF), Kind7Sub6{true, 8, 0xFFFFFFFF}},
      {"sub7", k7(7, 40).u8(0).i8(-2).u16(3).u32(4).u32(5).u32(6).point(1, 2, 3).point(4, 5, 6),
       Kind7Sub7{false, -2, 3, 4, 5, 6, {1, 2, 3}, {4, 5, 6}}},
      {"sub8", k7(8, 28).u8(9).i8(7).u16(1).u32(2).point(7, 8, 9).f32(0.25f).u32(3),
       Kind7Sub8{9, 7, 1, 2, {7, 8, 9}, 0.25f, 3}},
      {"sub9", k7(9, 32).u8(5).u8(5).u16(11).u32(1).u32(2).u32(3).str("Hello").str("World again"),
       Kind7Sub9{5, 1, 2, 3, "Hello", "World again"}},
      {"sub10", s10,
       Kind7Sub10{0xA, {1, 3}, {record10(2, "abc", 50000), Kind7Sub10Record{4, 5, 6, false, {0, 0, 0}, 0, {}, ""}}}},
      {"sub11", s11, Kind7Sub11{{record11(1), record11(6)}}},
      {"sub12", k7(12, 17).point(1, 2, 3).u32(4).u8(1), Kind7Sub12{{1, 2, 3}, 4, true}},
      {"sub13", s13, Kind7Sub13{1, {0, 1}, {record13()}}},
      {"sub14", k7(14, 6).u8(1).u8(0).u32(5), Kind7Sub14{true, false, 5}},
      {"sub15", sub15(150), matrix15(150)},
      {"sub16", k7(16, 12).u32(1).u8(23).u8(59).u8(1).u8(0).f32(1), Kind7Sub16{1, 23, 59, true, false, 1}},
      {"sub17", s17, Kind7Sub17{1, {record17(5)}}},
  };
  for (const auto& g : goldens) {
    SCOPED_TRACE(g.name);
    save_seed("fuzz_kind7", g.name, g.bytes);
    EXPECT_EQ(decode_kind7_message(g.bytes), msg(g.body));
    EXPECT_EQ(encode_kind7_message(msg(g.body)), g.bytes);
  }
}

TEST(Kind7, DecoderNormalises) {
  ByteBuilder s17 = k7(17, 54).u32(1).u8(2).u8(0);
  // The same kind of signed byte has a different floor here than in sub7: 0x80 is -128 and becomes
  // -1, where sub7 gives -2. The upper limit is 7 in both, so 9 becomes 7.
  rec17(rec17(s17, 5, 0x80), 6, 9);
  // Sub6 b is kept within 2..8, so 0 is raised to 2 and 200 lowered to 8. In sub9 one blank text
  // of two spaces and one of a single space both read as empty. The -0.0 row shows that a negative
  // zero passes the lower limit of 0; since -0.0 equals 0.0 in a comparison, the row does not
  // check that the sign is kept.
  struct Case {
    const char* name;
    Bytes bytes;
    Kind7Body expected;
  } cases[] = {
      {"sub1 flags and byte clamps", k7(1, 36).u32(1).u16(2).u8(5).u8(0xFF).u8(9).u8(2).u8(3).u8(0xEE).point(0, 0, 0).point(0, 0, 0),
       Kind7Sub1{1, 2, true, true, 6, true, 2, {0, 0, 0}, {0, 0, 0}}},
      {"sub6 b 0", k7(6, 6).u8(0).u8(0).u32(0), Kind7Sub6{false, 2, 0}},
      {"sub6 b 200", k7(6, 6).u8(0).u8(200).u32(0), Kind7Sub6{false, 8, 0}},
      {"sub7 b 0x80", k7(7, 40).u8(0).u8(0x80).zeros(38), Kind7Sub7{false, -2, 0, 0, 0, 0, {}, {}}},
      {"sub7 b 0xFF", k7(7, 40).u8(0).u8(0xFF).zeros(38), Kind7Sub7{false, -1, 0, 0, 0, 0, {}, {}}},
      {"sub7 b 0x09", k7(7, 40).u8(0).u8(0x09).zeros(38), Kind7Sub7{false, 7, 0, 0, 0, 0, {}, {}}},
      {"sub8 b 0x80", k7(8, 28).u8(0).u8(0x80).zeros(26), Kind7Sub8{0, -2, 0, 0, {}, 0, 0}},
      {"sub9 two empty texts", k7(9, 16).u8(1).u8(0).u16(0).zeros(12), Kind7Sub9{1, 0, 0, 0, "", ""}},
      {"sub9 blank texts read as empty", k7(9, 19).u8(1).u8(2).u16(1).zeros(12).str("   "),
       Kind7Sub9{1, 0, 0, 0, "", ""}},
      {"sub17 record c clamps", s17, Kind7Sub17{1, {record17(5, -1), record17(6, 7)}}},
      {"payload bytes after the last field", k7(4, 12).u32(9).u8(1).u16(2).u8(0xFF).u32(0xFFFFFFFF),
       Kind7Sub4{9, 1, 2}},
      {"bytes after the payload", k7(14, 6).u8(0).u8(1).u32(5).u8(0xFF), Kind7Sub14{false, true, 5}},
      {"sub3 b -0.0", k7(3, 32).u64(0).point(0, 0, 0).f32(-0.0f).u32(0).u8(0).zeros(3),
       Kind7Sub3{0, {0, 0, 0}, -0.0f, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind7_message(c.bytes), msg(c.expected));
  }
}

TEST(Kind7, DecoderRejectsBrokenDatagrams) {
  // The declared length is worked out from the arguments, so a rejected row fails because of the
  // record's content and not because of a wrong length.
  auto one10 = [](unsigned values, std::string_view text, float e, float x = 1) {
    ByteBuilder b = sub10(8 + 32 + 4 * values + static_cast<unsigned>(text.size()), 0, 1, 1);
    // rec10 returns a reference to the local b, but a lambda without a declared return type
    // returns a copy. Returning by reference would leave the caller with a dead object.
    return rec10(b, values, text, e, x);
  };
  auto one13 = [](float w, float z = 7) {
    ByteBuilder b = sub13(48, 0, 1, 1);
    return rec13(b, w, z);
  };
  // The length fits n records, so the over-limit rows fail on the count alone. Size is not the
  // cause either: 25 records of sub-kind 13 make 16 + 8 + 1000 = 1024 bytes, well below the 1201
  // of the oversize row.
  auto many = [](unsigned sub_kind, unsigned n) {
    ByteBuilder b;
    if (sub_kind == 11) {
      b = k7(11, 2 + 26 * n).u8(n).u8(0);
      for (unsigned i = 0; i < n; ++i) rec11(b, i);
    } else if (sub_kind == 13) {
      b = sub13(8 + 40 * n, 0, 1, n);
      for (unsigned i = 0; i < n; ++i) rec13(b);
    } else if (sub_kind == 17) {
      b = k7(17, 6 + 24 * n).u32(1).u8(n).u8(0);
      // Ids start at 1, because an id of 0 would reject the datagram before the count could be
      // blamed.
      for (unsigned i = 0; i < n; ++i) rec17(b, i + 1);
    } else {
      b = sub10(8 + 32 * n, 0, 1, n);
      for (unsigned i = 0; i < n; ++i) rec10(b, 0, "", 1);
    }
    return b;
  };
  ByteBuilder id0 = k7(17, 54).u32(1).u8(2).u8(0);
  // The first record is good and the second has id 0: one bad record rejects the whole datagram,
  // it is not just left out.
  rec17(rec17(id0, 5), 0);
  // A part index must be below the number of parts, so 2 of 2 and 1 of 1 fail, as does 0 of 0.
  // Byte 22 is the record count, raised to 3 with two records present, and byte 20 is the part
  // index. The sub15 rows lie just outside 5..150.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"sub-kind 0", k7(0, 8).zeros(8)},
      {"sub-kind 18", k7(18, 8).zeros(8)},
      {"sub4 of 23 bytes", k7(4, 7).u32(9).u8(1).u16(2)},
      {"payload length past the end", k7(4, 9).u32(9).u8(1).u16(2).u8(0)},
      {"kind 8", ByteBuilder().magic_tvcp(8).u8(4).u8(0).u32(0).u16(0).u16(8).zeros(8)},
      {"1201 bytes", k7(4, 8).zeros(1201 - 16)},
      {"sub1 point_b at 100000", k7(1, 36).zeros(12).point(0, 0, 0).point(100000, 0, 0)},
      {"sub1 point_a NaN", k7(1, 36).zeros(12).point(0, kNaN, 0).point(0, 0, 0)},
      {"sub3 b above 10000", k7(3, 32).u64(0).point(0, 0, 0).f32(10000.5f).zeros(8)},
      {"sub3 b negative", k7(3, 32).u64(0).point(0, 0, 0).f32(-1).zeros(8)},
      {"sub5 b infinite", k7(5, 28).u64(0).point(0, 0, 0).f32(kInf).u32(0)},
      {"sub8 e NaN", k7(8, 28).zeros(8).point(0, 0, 0).f32(kNaN).u32(0)},
      {"sub8 point infinite", k7(8, 28).zeros(8).point(0, 0, -kInf).f32(0).u32(0)},
      {"sub9 text_a length 65", k7(9, 81).u8(0).u8(65).u16(0).zeros(12).str(std::string(65, 'a'))},
      {"sub9 text_b length 241", k7(9, 257).u8(0).u8(0).u16(241).zeros(12).str(std::string(241, 'b'))},
      {"sub9 texts past the payload", k7(9, 20).u8(0).u8(3).u16(3).zeros(12).str("abcd")},
      {"sub10 part 2 of 2", sub10(8, 2, 2, 0)},
      {"sub10 parts 0", sub10(8, 0, 0, 0)},
      {"sub10 record with 9 values", one10(9, "", 1)},
      {"sub10 record text length 33", one10(0, std::string(33, 't'), 1)},
      {"sub10 record e 50000.5", one10(0, "", 50000.5f)},
      {"sub10 record e negative", one10(0, "", -1)},
      {"sub10 record point out of bounds", one10(0, "", 1, -100000)},
      {"sub10 9 records", many(10, 9)},
      {"sub10 count above the records present", ByteBuilder(many(10, 2)).set_u8(22, 3)},
      {"sub11 33 records", many(11, 33)},
      {"sub12 point NaN", k7(12, 17).point(kNaN, 0, 0).u32(0).u8(0)},
      {"sub13 25 records", many(13, 25)},
      {"sub13 quaternion NaN", one13(kNaN)},
      {"sub13 record point out of bounds", one13(1, 1e6f)},
      {"sub13 part 1 of 1", ByteBuilder(one13(1)).set_u8(20, 1)},
      {"sub15 b 4.9", sub15(4.9f)},
      {"sub15 b 150.1", sub15(150.1f)},
      {"sub15 matrix element infinite", sub15(50, kInf)},
      {"sub16 hour 24", k7(16, 12).u32(1).u8(24).u8(0).u8(0).u8(0).f32(0)},
      {"sub16 minute 60", k7(16, 12).u32(1).u8(0).u8(60).u8(0).u8(0).f32(0)},
      {"sub16 d above 1", k7(16, 12).u32(1).u8(0).u8(0).u8(0).u8(0).f32(1.5f)},
      {"sub16 d NaN", k7(16, 12).u32(1).u8(0).u8(0).u8(0).u8(0).f32(kNaN)},
      {"sub17 record id 0", id0},
      {"sub17 33 records", many(17, 33)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_kind7_message(c.bytes), std::nullopt);
  }
}

TEST(Kind7, EncoderClampsReplacesAndCuts) {
  const Vec3 far{1e6f, 0, 0};
  // Expected result for ten_records: eight records remain and the parts field, stored as 0, is
  // written as 1.
  ByteBuilder s10 = sub10(8 + 8 * 32, 0, 1, 8);
  for (int i = 0; i < 8; ++i) rec10(s10, 0, "", 1);
  Kind7Sub10 ten_records{0xA, {0, 0}, std::vector<Kind7Sub10Record>(10, record10(0, "", 1))};
  ByteBuilder s10_cut = sub10(8 + 32 + 32 + 32, 0, 1, 1);
  // rec10 can set only x of the point, so y and z are zeroed by offset: the record starts at 24
  // and its point at 24 + 16. A NaN in x alone clears all three components.
  rec10(s10_cut, 8, std::string(32, 't'), 50000, 0).set_f32(24 + 16, 0).set_f32(24 + 20, 0).set_f32(24 + 24, 0);
  // Breaks four limits at once: 10 values for 8, 40 text bytes for 32, e of 60000 for 50000, and a
  // NaN coordinate.
  Kind7Sub10Record long_record = record10(10, std::string(40, 't'), 60000, kNaN);
  ByteBuilder s10_e = sub10(8 + 32, 0, 1, 1);
  rec10(s10_e, 0, "", 0);
  ByteBuilder s11 = k7(11, 2 + 26 * 32).u8(32).u8(0);
  Kind7Sub11 forty11;
  for (unsigned i = 0; i < 40; ++i) forty11.records.push_back(record11(i));
  for (unsigned i = 0; i < 32; ++i) rec11(s11, i);
  ByteBuilder s13 = sub13(8 + 40 * 24, 0, 1, 24);
  // The offsets address the first record, which starts at 24. Its rotation begins 24 bytes in and
  // w is another 12 further on, so byte 60 is set to 1. The first two point components are cleared
  // by offset, the third through the argument.
  rec13(s13, 0, 0).set_f32(24 + 24 + 12, 1).set_f32(24 + 12, 0).set_f32(24 + 16, 0);
  for (int i = 1; i < 24; ++i) rec13(s13);
  Kind7Sub13 thirty13{1, {0, 0}, std::vector<Kind7Sub13Record>(30, record13())};
  // One NaN replaces the whole rotation by {0, 0, 0, 1}, the identity, and not by four zeros,
  // which would be no rotation at all.
  thirty13.records[0].rotation = {kNaN, 0, 0, 0};
  thirty13.records[0].point = {5, 6, kInf};
  ByteBuilder s17 = k7(17, 6 + 24 * 32).u32(1).u8(32).u8(0);
  // The first two records differ from the rest in c: -5 is raised to -1 and 9 lowered to 7.
  rec17(rec17(s17, 1, -1), 2, 7);
  for (unsigned i = 2; i < 32; ++i) rec17(s17, i + 1);
  Kind7Sub17 forty17{1, {record17(1, -5), record17(2, 9)}};
  for (unsigned i = 2; i < 40; ++i) forty17.records.push_back(record17(i + 1));

  // Points are handled per sub-kind. Sub1 writes them as stored, even with NaN, while sub7, sub8,
  // sub10 and sub13 zero a whole point for one bad component. For sub15 b, finite values go to the
  // nearest limit, 2 to 5 and 200 to 150, but infinity becomes 50; a NaN matrix element becomes 0
  // on its own.
  struct Case {
    const char* name;
    Kind7Body body;
    Bytes expected;
  } cases[] = {
      {"sub1 clamps, points as stored", Kind7Sub1{1, 2, true, false, 9, true, 5, far, {0, kNaN, 0}},
       k7(1, 36).u32(1).u16(2).u8(1).u8(0).u8(6).u8(1).u8(2).u8(0).point(1e6f, 0, 0).point(0, kNaN, 0)},
      {"sub6 b 0", Kind7Sub6{false, 0, 1}, k7(6, 6).u8(0).u8(2).u32(1)},
      {"sub6 b 200", Kind7Sub6{true, 200, 1}, k7(6, 6).u8(1).u8(8).u32(1)},
      {"sub7 all-or-zero points, b clamped", Kind7Sub7{true, -100, 1, 2, 3, 4, far, {1, kNaN, 1}},
       k7(7, 40).u8(1).i8(-2).u16(1).u32(2).u32(3).u32(4).point(0, 0, 0).point(0, 0, 0)},
      {"sub7 b above 7", Kind7Sub7{false, 100, 0, 0, 0, 0, {1, 2, 3}, {}}, k7(7, 40).u8(0).i8(7).zeros(14).point(1, 2, 3).zeros(12)},
      {"sub8 e NaN, point infinite", Kind7Sub8{1, 3, 2, 3, {kInf, 0, 0}, kNaN, 4},
       k7(8, 28).u8(1).i8(3).u16(2).u32(3).point(0, 0, 0).f32(0).u32(4)},
      {"sub9 texts cut", Kind7Sub9{1, 2, 3, 4, std::string(70, 'a'), std::string(300, 'b')},
       k7(9, 16 + 64 + 240).u8(1).u8(64).u16(240).u32(2).u32(3).u32(4).str(std::string(64, 'a')).str(std::string(240, 'b'))},
      {"sub10 parts 0 written as 1, 10 records cut to 8", ten_records, s10},
      {"sub10 record values, text, e and point", Kind7Sub10{0xA, {0, 1}, {long_record}}, s10_cut},
      {"sub10 record e negative", Kind7Sub10{0xA, {0, 1}, {record10(0, "", -1)}}, s10_e},
      {"sub11 40 records cut to 32", forty11, s11},
      {"sub13 rotation default, point zeroed, parts 1, 30 records cut to 24", thirty13, s13},
      {"sub15 NaN element, b infinite", matrix15(kInf, kNaN), sub15(50, 0)},
      {"sub15 b below 5", matrix15(2), sub15(5)},
      {"sub15 b above 150", matrix15(200), sub15(150)},
      {"sub16 clock and d clamped", Kind7Sub16{1, 30, 75, true, true, 2.5f},
       k7(16, 12).u32(1).u8(23).u8(59).u8(1).u8(1).f32(1)},
      {"sub16 d NaN", Kind7Sub16{1, 0, 0, false, false, kNaN}, k7(16, 12).u32(1).zeros(4).f32(0)},
      {"sub17 40 records cut to 32, c clamped", forty17, s17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_kind7_message(msg(c.body)), c.expected);
  }
}

// Lists and texts are filled to the limits at which the encoder cuts, so these sizes grow if a
// limit or a record does.
TEST(Kind7, LargestDatagramsStayUnderTheCeiling) {
  Kind7Sub10 big10{1, {0, 1}, std::vector<Kind7Sub10Record>(8, record10(8, std::string(32, 'x')))};
  Kind7Sub11 big11{std::vector<Kind7Sub11Record>(32, record11(1))};
  Kind7Sub13 big13{1, {0, 1}, std::vector<Kind7Sub13Record>(24, record13())};
  Kind7Sub17 big17{1, std::vector<Kind7Sub17Record>(32, record17(1))};
  Kind7Sub9 big9{1, 2, 3, 4, std::string(64, 'a'), std::string(240, 'b')};
  // The sizes follow from the layouts: sub10 is 16 + 8 + 8 * (32 + 32 + 32) = 792, sub13 is 16 + 8
  // + 24 * 40 = 984, the largest of the five, and sub9 is 16 + 16 + 64 + 240 = 336.
  struct Case {
    Kind7Body body;
    std::size_t size;
  } cases[] = {{big10, 792}, {big11, 850}, {big13, 984}, {big17, 790}, {big9, 336}};
  for (const auto& c : cases) {
    auto bytes = encode_kind7_message(msg(c.body));
    EXPECT_EQ(bytes.size(), c.size);
    // Decoding the result shows that the encoder's list and text limits are not above those of the
    // decoder.
    EXPECT_EQ(decode_kind7_message(bytes), msg(c.body));
  }
}

}  // namespace
