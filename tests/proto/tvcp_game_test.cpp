/*
 * Pins the wire format of kind-4 datagrams from both sides: bytes put together by hand go through
 * the decoder, messages go through the encoder, and each result is compared with a written-out
 * expectation. A 12-byte header with magic, version, kind, inner kind, payload length and sender
 * comes before the payload. The decoder tests separate input that is repaired from input that
 * yields no message, and the encoder tests show which values are brought into range and which go
 * out as stored. The last three tests cover the longer forms of inner kinds 5, 8 and 11, which
 * have builders and readers of their own.
 */
#include "proto/tvcp_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/unit/tvcp_fixtures.h"

// GCC 12 at -O2 reports the variants inside the large case tables below as
// maybe uninitialized; every element is fully initialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tovrik::tvcp {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// GameMessage; elsewhere a failed comparison would fall back to the generic output. It prints what
// the encoder makes of the message, so a value the encoder clamps shows up clamped, and two
// messages that differ only in such a value look alike in the failure text.
void PrintTo(const GameMessage& m, std::ostream* os) {
  testing::print_encoded("inner kind", m.inner_kind(), encode_game_message(m), os);
}
}  // namespace tovrik::tvcp

namespace {

using namespace tovrik::tvcp;
using namespace tovrik::testing;
using Bytes = std::vector<std::uint8_t>;

// Header of a kind-4 datagram as the layout table gives it.
ByteBuilder game(unsigned inner_kind, unsigned payload_len, std::uint32_t sender = kSender) {
  // The length is declared by the caller and not worked out from what is appended later, which
  // lets a case announce more or less than it holds. Magic, version and kind take 6 bytes, the
  // next two fields 2 and the sender 4, so the payload begins at offset 12.
  return ByteBuilder().magic_tvcp(4).u8(inner_kind).u8(payload_len).u32(sender);
}

// Bytes and message must be exact counterparts, because the test converts in both directions. A
// message with a value that the encoder would clamp cannot stand here; it belongs in the encoder
// table further down.
struct Golden {
  const char* name;
  Bytes bytes;
  GameMessage message;
};

// One datagram per inner kind (and both forms of InnerKind9), built from the
// layout tables.
std::vector<Golden> goldens() {
  // Each declared length is the sum of the fields after the header: 12 + 12 + 4 = 28 for inner1, 1
  // + 3 + 11 = 15 for peer_text. Values stay inside the accepted ranges, some right on the edge,
  // such as 10000 for inner14 and 100000 for inner28. InnerKind9 with a last field of 0 takes the
  // 10-byte form and a non-zero one adds four bytes, so a 0 cannot be told from a missing tail.
  // Kinds 21 to 26 carry sender 0.
  return {
      {"inner1", game(1, 28).point(1.5f, -2.25f, 3).point(-100, 200.5f, 99999).u32(0xDEADBEEF),
       {kSender, InnerKind1{{1.5f, -2.25f, 3}, {-100, 200.5f, 99999}, 0xDEADBEEF}}},
      {"inner2", game(2, 16).point(4, 5, 6).u32(7), {kSender, InnerKind2{{4, 5, 6}, 7}}},
      {"peer_text", game(3, 15).u8(3).str("Ann").str("hello there"), {kSender, PeerText{"Ann", "hello there"}}},
      {"inner4", game(4, 12).point(-1, -2, -3), {kSender, InnerKind4{{-1, -2, -3}}}},
      {"player_damage", game(5, 15).u32(9).f32(42.5f).u32(0x11223344).u16(0x5566).u8(1),
       {kSender, PlayerDamage{9, 42.5f, 0x11223344, 0x5566, true}}},
      {"inner6", game(6, 2).u16(0xBEEF), {kSender, InnerKind6{0xBEEF}}},
      {"inner7", game(7, 12).point(10, 20, 30), {kSender, InnerKind7{{10, 20, 30}}}},
      {"inner8", game(8, 13).u32(77).f32(250).u32(5).u8(0), {kSender, InnerKind8{77, 250, 5, false}}},
      {"inner9_short", game(9, 10).u32(3).u32(0x01020304).u8(100).u8(0xFE),
       {kSender, InnerKind9{3, 0x01020304, 100, 0xFE, 0}}},
      {"inner9_tail", game(9, 14).u32(3).u32(4).u8(5).u8(6).u32(0xCAFEBABE),
       {kSender, InnerKind9{3, 4, 5, 6, 0xCAFEBABE}}},
      {"inner10", game(10, 28).u32(8).u32(1).u32(2).point(1, 2, 3).f32(-0.5f),
       {kSender, InnerKind10{8, 1, 2, {1, 2, 3}, -0.5f}}},
      {"inner11", game(11, 8).u32(12).u32(34), {kSender, InnerKind11{12, 34}}},
      {"inner12", game(12, 4).u32(0xFFFFFFFF), {kSender, InnerKind12{0xFFFFFFFF}}},
      {"inner13", game(13, 8).u32(1).u32(2), {kSender, InnerKind13{1, 2}}},
      {"inner14", game(14, 32).point(1, 1, 1).point(2, 2, 2).u32(3).f32(10000),
       {kSender, InnerKind14{{1, 1, 1}, {2, 2, 2}, 3, 10000}}},
      {"inner15", game(15, 20).point(5, 5, 5).i32(-1).f32(10), {kSender, InnerKind15{{5, 5, 5}, -1, 10}}},
      {"inner16", game(16, 28).u8(1).zeros(3).u32(9).point(7, 8, 9).u32(10).u32(11),
       {kSender, InnerKind16{true, 9, {7, 8, 9}, 10, 11}}},
      {"inner17", game(17, 10).u32(0x12345678).u8(0x3F).u8(0x01).u8(2).u8(3).u8(4).u8(0xFF),
       {kSender, InnerKind17{0x12345678, 0x3F, 0x01, 2, 3, 4, 0xFF}}},
      {"inner18", game(18, 19).u64(0x0102030405060708).u32(9).u32(10).u16(11).u8(12),
       {kSender, InnerKind18{0x0102030405060708, 9, 10, 11, 12}}},
      {"notice", game(21, 16, 0).u8(7).u8(7).str("Welcome").str("Be nice"), {0, Notice{"Welcome", "Be nice"}}},
      {"teleport", game(22, 12, 0).point(100.5f, -200.25f, 30), {0, Teleport{100.5f, -200.25f, 30}}},
      {"world_time", game(23, 4, 0).i16(5).u8(13).u8(45), {0, WorldTime{5, 13, 45}}},
      {"spawn_vehicle", game(24, 20, 0).u32(0x9D0450AF).point(1, 2, 3).f32(90),
       {0, SpawnVehicle{0x9D0450AF, 1, 2, 3, 90}}},
      {"money_update", game(25, 16, 0).i64(-5000).i64(1234567890123), {0, MoneyUpdate{-5000, 1234567890123}}},
      {"permissions_update", game(26, 5, 0).u32(4).u8(1), {0, PermissionsUpdate{4, true}}},
      {"inner27", game(27, 5).u32(6).i8(-2), {kSender, InnerKind27{6, -2}}},
      {"inner28", game(28, 9).u32(6).f32(100000).u8(9), {kSender, InnerKind28{6, 100000, 9}}},
      {"inner29", game(29, 5).u32(6).u8(0), {kSender, InnerKind29{6, false}}},
  };
}

// The bytes are written out by hand, so a change of field order or width made in the encoder and
// the decoder alike still fails here, which a plain round trip would miss.
TEST(GameMessage, GoldenDatagramsDecodeAndEncodeBothWays) {
  for (const auto& g : goldens()) {
    // The row name is added to any failure inside the loop body. EXPECT, unlike ASSERT, lets the
    // remaining rows run after a mismatch.
    SCOPED_TRACE(g.name);
    save_seed("fuzz_game_message", g.name, g.bytes);
    EXPECT_EQ(decode_game_message(g.bytes), g.message);
    EXPECT_EQ(encode_game_message(g.message), g.bytes);
  }
}

// Only the decoder runs here, since many of these inputs would not come back from the encoder
// unchanged: a flag byte of 5 is read as true and would be written as 1.
TEST(GameMessage, DecoderNormalisesAndIgnoresWhatLiesOutsideTheFields) {
  // A name length of 20 is cut to 12 and the text starts right after those 12 bytes, so MNOPQRST
  // ends up in the text and is not skipped. For inner27 the byte is read as signed and then
  // limited to -2..7: 0x80 is -128 and becomes -2, 0x7F is 127 and becomes 7, 0xFF is -1 and
  // stays. An inner9 payload of 13 has three of the four tail bytes and reads as 0. Data after the
  // last known field is ignored, whether it lies inside the declared payload or behind it.
  struct Case {
    const char* name;
    Bytes bytes;
    GameMessage expected;
  } cases[] = {
      {"any non-zero flag byte is true", game(5, 15).u32(9).f32(1).u32(0).u16(0).u8(5),
       {kSender, PlayerDamage{9, 1, 0, 0, true}}},
      {"inner9 c above 100", game(9, 10).u32(3).u32(0).u8(200).u8(0), {kSender, InnerKind9{3, 0, 100, 0, 0}}},
      {"inner9 tail cut short reads as 0", game(9, 13).u32(3).u32(0).u8(1).u8(0).u8(9).u8(9).u8(9),
       {kSender, InnerKind9{3, 0, 1, 0, 0}}},
      {"inner17 keeps six bits", game(17, 10).u32(1).u8(0xFF).u8(0xFF).u8(0xFF).zeros(3),
       {kSender, InnerKind17{1, 0x3F, 0x3F, 0xFF, 0, 0, 0}}},
      {"inner27 0x80", game(27, 5).u32(6).u8(0x80), {kSender, InnerKind27{6, -2}}},
      {"inner27 0x7F", game(27, 5).u32(6).u8(0x7F), {kSender, InnerKind27{6, 7}}},
      {"inner27 0xFF", game(27, 5).u32(6).u8(0xFF), {kSender, InnerKind27{6, -1}}},
      {"peer text name length above 12", game(3, 30).u8(20).str("ABCDEFGHIJKLMNOPQRST hi there"),
       {kSender, PeerText{"ABCDEFGHIJKL", "MNOPQRST hi there"}}},
      {"peer text blank name", game(3, 5).u8(3).str("   x"), {kSender, PeerText{"Peer", "x"}}},
      {"notice with a title only", game(21, 7, 0).u8(5).u8(0).str("Hello"), {0, Notice{"Hello", ""}}},
      {"world time all unset", game(23, 4, 0).u16(0xFFFF).u8(255).u8(255), {0, WorldTime{-1, 255, 255}}},
      {"no world-sync authority", game(26, 5, 0).u32(0).u8(0), {0, PermissionsUpdate{0, false}}},
      {"point just inside the bound", game(4, 12).point(99999.99f, -99999.99f, 0),
       {kSender, InnerKind4{{99999.99f, -99999.99f, 0}}}},
      {"bytes after the payload", game(6, 2).u16(0x0102).u8(0xFF).u32(7), {kSender, InnerKind6{0x0102}}},
      {"payload bytes after the last field", game(12, 8).u32(5).u32(0xFFFFFFFF), {kSender, InnerKind12{5}}},
      {"signed money through the unsigned form", game(25, 16, 0).u64(0x8000000000000000).u64(~0ull),
       {0, MoneyUpdate{std::numeric_limits<std::int64_t>::min(), -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_game_message(c.bytes), c.expected);
  }
}

// Each row expects an empty optional and not a partly filled message. Some limits are exclusive
// and some inclusive: a point component of 100000 is refused although 99999.99 passes above, while
// inner14 accepts 10000 itself and refuses 10001.
TEST(GameMessage, DecoderRejectsBrokenDatagrams) {
  // Header and length are right for inner kind 4, so the coordinates alone decide the outcome.
  auto inner4 = [](float x, float y, float z) { return game(4, 12).point(x, y, z); };
  // NaN compares false with every number, so a check written as x > limit lets it through; it
  // needs rows of its own beside infinity. The declared length counts, not the bytes present: the
  // inner1 row holds 28 bytes but declares 27, so its last field does not fit. An hour of 128 is
  // refused even though 255 is accepted as unset. An id of 0 is refused for inner kinds 8 to 12,
  // 18 and 27 to 29, and a model of 0 for kind 24.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"11 bytes", ByteBuilder().magic_tvcp(4).u8(6).u8(0).zeros(3)},
      {"1201 bytes", game(6, 2).u16(1).zeros(1201 - 14)},
      {"wrong magic", ByteBuilder().str("TVCQ").u8(3).u8(4).u8(6).u8(2).u32(0).u16(1)},
      {"wrong version", ByteBuilder().str("TVCP").u8(2).u8(4).u8(6).u8(2).u32(0).u16(1)},
      {"wrong kind", ByteBuilder().magic_tvcp(5).u8(6).u8(2).u32(0).u16(1)},
      {"inner kind 0", game(0, 12).point(1, 2, 3)},
      {"inner kind 19", game(19, 12).point(1, 2, 3)},
      {"inner kind 20", game(20, 12).point(1, 2, 3)},
      {"inner kind 30", game(30, 12).point(1, 2, 3)},
      {"inner kind 255", game(255, 12).point(1, 2, 3)},
      {"payload length past the end", game(6, 3).u16(1)},
      {"empty payload", game(6, 0)},
      {"field past the declared payload", game(1, 27).point(1, 1, 1).point(2, 2, 2).u32(3)},
      {"point at 100000", inner4(100000, 0, 0)},
      {"point at -100000", inner4(0, -100000, 0)},
      {"point NaN", inner4(0, 0, kNaN)},
      {"point infinite", inner4(kInf, 0, 0)},
      {"inner8 id 0", game(8, 13).u32(0).f32(1).u32(0).u8(0)},
      {"inner9 id 0", game(9, 10).u32(0).u32(0).u8(0).u8(0)},
      {"inner10 id 0", game(10, 28).u32(0).u32(0).u32(0).point(0, 0, 0).f32(0)},
      {"inner11 id 0", game(11, 8).u32(0).u32(1)},
      {"inner12 id 0", game(12, 4).u32(0)},
      {"inner18 id 0", game(18, 19).u64(0).zeros(11)},
      {"spawn model 0", game(24, 20, 0).u32(0).point(0, 0, 0).f32(0)},
      {"inner27 id 0", game(27, 5).u32(0).u8(1)},
      {"inner28 id 0", game(28, 9).u32(0).f32(1).u8(0)},
      {"inner29 id 0", game(29, 5).u32(0).u8(1)},
      {"damage negative", game(5, 15).u32(9).f32(-1).zeros(7)},
      {"damage above 10000", game(5, 15).u32(9).f32(10000.5f).zeros(7)},
      {"damage NaN", game(5, 15).u32(9).f32(kNaN).zeros(7)},
      {"damage infinite", game(5, 15).u32(9).f32(kInf).zeros(7)},
      {"inner8 b negative", game(8, 13).u32(1).f32(-0.5f).u32(0).u8(0)},
      {"inner8 b above 10000", game(8, 13).u32(1).f32(10001).u32(0).u8(0)},
      {"inner10 e infinite", game(10, 28).u32(1).u32(0).u32(0).point(0, 0, 0).f32(-kInf)},
      {"inner14 d above 10000", game(14, 32).point(0, 0, 0).point(0, 0, 0).u32(0).f32(10001)},
      {"inner14 d NaN", game(14, 32).point(0, 0, 0).point(0, 0, 0).u32(0).f32(kNaN)},
      {"inner15 b 256", game(15, 20).point(0, 0, 0).i32(256).f32(1)},
      {"inner15 b -2", game(15, 20).point(0, 0, 0).i32(-2).f32(1)},
      {"inner15 c above 10", game(15, 20).point(0, 0, 0).i32(0).f32(10.5f)},
      {"inner15 c negative", game(15, 20).point(0, 0, 0).i32(0).f32(-0.1f)},
      {"spawn heading NaN", game(24, 20, 0).u32(1).point(0, 0, 0).f32(kNaN)},
      {"inner28 b above 100000", game(28, 9).u32(1).f32(100000.5f).u8(0)},
      {"peer text without text", game(3, 4).u8(3).str("Ann")},
      {"peer text with a blank text", game(3, 6).u8(3).str("Ann  ")},
      {"peer text name past the payload", game(3, 3).u8(5).str("Ann")},
      {"notice title 49", game(21, 51, 0).u8(49).u8(0).str(std::string(49, 't'))},
      {"notice text 161", game(21, 163, 0).u8(0).u8(161).str(std::string(161, 't'))},
      {"notice both blank", game(21, 4, 0).u8(1).u8(1).str("  ")},
      {"world time weather 33", game(23, 4, 0).i16(33).u8(1).u8(1)},
      {"world time weather -2", game(23, 4, 0).i16(-2).u8(1).u8(1)},
      {"world time hour 24", game(23, 4, 0).i16(1).u8(24).u8(1)},
      {"world time hour 128", game(23, 4, 0).i16(1).u8(128).u8(1)},
      {"world time minute 60", game(23, 4, 0).i16(1).u8(1).u8(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_game_message(c.bytes), std::nullopt);
  }
}

// The encoder has no failure result in these rows: weather 33 is refused on the way in, but
// weather 40 is sent as 32. The points of spawn and teleport messages are not corrected and go out
// as stored, even at 1e6.
TEST(GameMessage, EncoderClampsReplacesAndCuts) {
  // A euro sign takes three bytes, so the string is 51 bytes long and the 48-byte limit falls
  // exactly behind the sixteenth sign.
  const std::string euro17 = [] {
    std::string s;
    for (int i = 0; i < 17; ++i) s += "\xE2\x82\xAC";
    return s;
  }();
  // Clock bytes go two ways: hour 30 becomes 23 and minute 60 becomes 59, yet hour 128 and minute
  // 200 become 255, the unset value. Infinity is replaced and not clamped, so inner8 b turns it
  // into 0 but 20000 into 10000; inner15 c turns NaN into 1. Names are trimmed before they are
  // cut: seven two-byte letters are 14 bytes, of which six letters fit into 12. An invalid UTF-8
  // byte grows to three bytes, so 0xFF plus ab is 5 long. That literal is split because ab would
  // otherwise be read as hex digits.
  struct Case {
    const char* name;
    GameMessage message;
    Bytes expected;
  } cases[] = {
      {"world time above its ranges", {0, WorldTime{40, 30, 200}}, game(23, 4, 0).i16(32).u8(23).u8(255)},
      {"world time below and between", {0, WorldTime{-7, 128, 60}}, game(23, 4, 0).i16(-1).u8(255).u8(59)},
      {"inner15 b above 255, c NaN", {1, InnerKind15{{0, 0, 0}, 300, kNaN}},
       game(15, 20, 1).point(0, 0, 0).i32(255).f32(1)},
      {"inner15 b below -1, c above 10", {1, InnerKind15{{0, 0, 0}, -9, 11}},
       game(15, 20, 1).point(0, 0, 0).i32(-1).f32(10)},
      {"inner15 c negative", {1, InnerKind15{{0, 0, 0}, 0, -3}}, game(15, 20, 1).point(0, 0, 0).i32(0).f32(0)},
      {"inner8 b NaN", {1, InnerKind8{2, kNaN, 3, true}}, game(8, 13, 1).u32(2).f32(0).u32(3).u8(1)},
      {"inner8 b infinite", {1, InnerKind8{2, kInf, 3, false}}, game(8, 13, 1).u32(2).f32(0).u32(3).u8(0)},
      {"inner8 b above 10000", {1, InnerKind8{2, 20000, 3, false}}, game(8, 13, 1).u32(2).f32(10000).u32(3).u8(0)},
      {"inner14 d NaN", {1, InnerKind14{{0, 0, 0}, {0, 0, 0}, 0, kNaN}},
       game(14, 32, 1).point(0, 0, 0).point(0, 0, 0).u32(0).f32(0)},
      {"inner14 d too large", {1, InnerKind14{{0, 0, 0}, {0, 0, 0}, 0, 1e9f}},
       game(14, 32, 1).point(0, 0, 0).point(0, 0, 0).u32(0).f32(10000)},
      {"inner28 b NaN", {1, InnerKind28{2, kNaN, 3}}, game(28, 9, 1).u32(2).f32(0).u8(3)},
      {"inner28 b too large", {1, InnerKind28{2, 2e5f, 3}}, game(28, 9, 1).u32(2).f32(100000).u8(3)},
      {"inner10 e infinite", {1, InnerKind10{2, 0, 0, {0, 0, 0}, kInf}},
       game(10, 28, 1).u32(2).u32(0).u32(0).point(0, 0, 0).f32(0)},
      {"spawn heading NaN, point as stored", {0, SpawnVehicle{5, 1e6f, 0, 0, kNaN}},
       game(24, 20, 0).u32(5).point(1e6f, 0, 0).f32(0)},
      {"teleport point as stored", {0, Teleport{1e6f, -1e6f, 0}}, game(22, 12, 0).point(1e6f, -1e6f, 0)},
      {"inner9 c above 100, no tail", {1, InnerKind9{2, 3, 250, 4, 0}}, game(9, 10, 1).u32(2).u32(3).u8(100).u8(4)},
      {"inner17 six bits", {1, InnerKind17{1, 0xFF, 0x41, 0, 0, 0, 0}},
       game(17, 10, 1).u32(1).u8(0x3F).u8(0x01).zeros(4)},
      {"inner27 b below -2", {1, InnerKind27{2, -100}}, game(27, 5, 1).u32(2).i8(-2)},
      {"inner27 b above 7", {1, InnerKind27{2, 100}}, game(27, 5, 1).u32(2).i8(7)},
      {"flag written as 1", {0, PermissionsUpdate{0, true}}, game(26, 5, 0).u32(0).u8(1)},
      {"peer text cut to 12 and 48", {1, PeerText{"ABCDEFGHIJKLMNOPQRST", std::string(60, 'x')}},
       game(3, 61, 1).u8(12).str("ABCDEFGHIJKL").str(std::string(48, 'x'))},
      {"peer text trimmed, cut on character boundaries", {1, PeerText{"  \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ", euro17}},
       game(3, 61, 1).u8(12).str("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").str(euro17.substr(0, 48))},
      {"peer text invalid UTF-8 made valid", {1, PeerText{"\xFF" "ab", "ok\xC3"}},
       game(3, 11, 1).u8(5).str("\xEF\xBF\xBD" "ab").str("ok\xEF\xBF\xBD")},
      {"notice cut to 48 and 160", {0, Notice{std::string(60, 'T'), std::string(200, 'x')}},
       game(21, 210, 0).u8(48).u8(160).str(std::string(48, 'T')).str(std::string(160, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_game_message(c.message), c.expected);
  }
}

// These builders take loose fields in place of a GameMessage and choose the payload length
// themselves.
TEST(GameMessage, BuildersWriteTheExtendedForms) {
  // An extra of 0 selects the short payload, 15 bytes for inner kind 5 and 13 for inner kind 8; a
  // non-zero one appends two bytes. The damage flag byte is written as given, so 7 stays 7,
  // although the decoder would reduce it to true. In the long form of inner kind 11 one bad
  // component clears the whole point: {5, 100000, 7} goes out as three zeros, not as {5, 0, 7},
  // while a bad e is replaced on its own.
  struct Case {
    const char* name;
    Bytes built;
    Bytes expected;
  } cases[] = {
      {"damage without extra", encode_game_message_5(1, 9, 800, 2, 3, 7, 0),
       game(5, 15, 1).u32(9).f32(800).u32(2).u16(3).u8(7)},
      {"damage with extra", encode_game_message_5(1, 9, 500, 2, 3, 1, 0x0102),
       game(5, 17, 1).u32(9).f32(500).u32(2).u16(3).u8(1).u16(0x0102)},
      {"inner8 without extra, b NaN", encode_game_message_8(1, 4, kNaN, 5, 1, 0),
       game(8, 13, 1).u32(4).f32(0).u32(5).u8(1)},
      {"inner8 with extra, b clamped", encode_game_message_8(1, 4, 12345, 5, 0, 9),
       game(8, 15, 1).u32(4).f32(10000).u32(5).u8(0).u16(9)},
      {"inner8 b negative", encode_game_message_8(1, 4, -3, 5, 0, 0), game(8, 13, 1).u32(4).f32(0).u32(5).u8(0)},
      {"inner11 long form", encode_game_message_11(1, 2, 3, 4, {5, 6, 7}, 8.5f),
       game(11, 28, 1).u32(2).u32(3).u32(4).point(5, 6, 7).f32(8.5f)},
      {"inner11 long form, point out of bounds, e NaN", encode_game_message_11(1, 2, 3, 4, {5, 100000, 7}, kNaN),
       game(11, 28, 1).u32(2).u32(3).u32(4).point(0, 0, 0).f32(0)},
      {"inner11 long form, point NaN", encode_game_message_11(1, 2, 3, 4, {kNaN, 0, 0}, 1),
       game(11, 28, 1).u32(2).u32(3).u32(4).point(0, 0, 0).f32(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
  }
}

// The readers work on the raw datagram, because the decoded PlayerDamage, InnerKind8 and
// InnerKind11 do not carry the extension.
TEST(GameMessage, ExtendedFormReaders) {
  // The two extra bytes are appended whatever length is declared. So damage(15, 7) is 29 bytes
  // long with its extra outside the payload, and the reader must not pick it up.
  const auto damage = [](unsigned payload, unsigned extra) {
    return game(5, payload).u32(9).f32(1).u32(0).u16(0).u8(1).u16(extra);
  };
  // The fixed fields take 13 bytes, so the extra needs a declared payload of 15; a payload of 14
  // covers only half of it.
  const auto inner8 = [](unsigned payload, unsigned extra) {
    return game(8, payload).u32(9).f32(1).u32(0).u8(1).u16(extra);
  };
  // Both readers run over each row, which also checks that neither answers for the other's inner
  // kind. Truncating to 28 or 26 bytes removes the last byte of the extra but leaves the declared
  // length as it was. An extra of 0 reads the same as none.
  struct Extra {
    const char* name;
    Bytes bytes;
    std::optional<std::uint16_t> extra5, extra8;
  } extras[] = {
      {"damage extra", damage(17, 0x0A0B), 0x0A0B, std::nullopt},
      {"damage extra 0", damage(17, 0), std::nullopt, std::nullopt},
      {"damage payload length 15", damage(15, 7), std::nullopt, std::nullopt},
      {"damage 28 bytes", ByteBuilder(damage(17, 7)).truncate(28), std::nullopt, std::nullopt},
      {"damage wrong magic", ByteBuilder(damage(17, 7)).set_u8(0, 'X'), std::nullopt, std::nullopt},
      {"inner8 extra", inner8(15, 0x0102), std::nullopt, 0x0102},
      {"inner8 payload length 14", inner8(14, 3), std::nullopt, std::nullopt},
      {"inner8 26 bytes", ByteBuilder(inner8(15, 3)).truncate(26), std::nullopt, std::nullopt},
      {"inner8 extra 0", inner8(15, 0), std::nullopt, std::nullopt},
  };
  for (const auto& c : extras) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_game_message_5_extra(c.bytes), c.extra5);
    EXPECT_EQ(read_game_message_8_extra(c.bytes), c.extra8);
  }

  // With payload 28 this is a complete datagram of 12 + 28 = 40 bytes, so cutting it to 39 makes
  // the declared length run past the end.
  const auto long11 = [](unsigned payload, float x, float e) {
    return game(11, payload).u32(1).u32(2).u32(3).point(x, 5, 6).f32(e);
  };
  // The result holds what the short form lacks: the third number, the point and e. The first two
  // numbers, 1 and 2, are left to decode_game_message. Where the builder writes zeros for a bad
  // point, the reader gives up the whole extension. Byte 6 is the inner kind, so setting it to 10
  // leaves everything else of a good long form intact.
  struct Long {
    const char* name;
    Bytes bytes;
    std::optional<GameMessage11Long> expected;
  } longs[] = {
      {"long form", long11(28, 4, 7), GameMessage11Long{3, {4, 5, 6}, 7}},
      {"point component 100000", long11(28, 100000, 7), std::nullopt},
      {"e NaN", long11(28, 4, kNaN), std::nullopt},
      {"payload length 27", long11(27, 4, 7), std::nullopt},
      {"39 bytes", ByteBuilder(long11(28, 4, 7)).truncate(39), std::nullopt},
      {"another inner kind", ByteBuilder(long11(28, 4, 7)).set_u8(6, 10), std::nullopt},
  };
  for (const auto& c : longs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_game_message_11_long(c.bytes), c.expected);
  }
}

// What the server does with the three extended kinds: decode, pick the
// extension out, rebuild with the sender's id.
TEST(GameMessage, RelayedExtendedFormsKeepOrDropTheirExtension) {
  const Bytes damage_no_extra = game(5, 17).u32(9).f32(1).u32(0).u16(0).u8(1).u16(0);
  auto d = decode_game_message(damage_no_extra);
  ASSERT_TRUE(d.has_value());
  // The reference points into d, so d has to stay alive and unassigned while pd is used.
  const auto& pd = std::get<PlayerDamage>(d->body);
  // The reader reports nothing for an extra of 0 and value_or(0) then selects the short form, so
  // the 29 bytes received leave as 12 + 15 = 27.
  EXPECT_EQ(encode_game_message_5(3, pd.target_id, pd.amount, pd.c, pd.d, pd.e,
                                  read_game_message_5_extra(damage_no_extra).value_or(0))
                .size(),
            27u);

  // The common decoder takes only the first 8 payload bytes and does not mind the point at 100000,
  // whereas the long reader refuses it. The message therefore survives and only its extension is
  // lost.
  const Bytes long_out_of_bounds = game(11, 28).u32(1).u32(2).u32(3).point(100000, 0, 0).f32(1);
  auto m = decode_game_message(long_out_of_bounds);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->body, GameBody(InnerKind11{1, 2}));
  EXPECT_FALSE(read_game_message_11_long(long_out_of_bounds).has_value());
  // The decoded message still holds the id from the received header, so it is overwritten before
  // encoding. What goes out is the short form of 12 + 8 = 20 bytes.
  m->sender_id = 3;
  EXPECT_EQ(encode_game_message(*m).size(), 20u);
}

}  // namespace
