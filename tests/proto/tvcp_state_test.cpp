/*
 * Checks the 160-byte player state datagram against a layout written out offset by offset. A byte
 * image and a struct describe the same player, and the tests compare them both ways, then change
 * fields to find where the codec rejects, clamps, wraps or rounds. The decoder refuses a datagram
 * for a wrong header or length, a float out of bounds or a malformed room code, but pulls small
 * integers into range. Encoder tests set fields in a struct and read the bytes back at their wire
 * offsets.
 */
#include "proto/tvcp_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "proto/text.h"
#include "tests/support/unit/golden.h"

using namespace tovrik;
using tovrik::testing::Golden;
using tovrik::testing::save_seed;
using tvcp::PlayerState;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Reads exactly six characters without checking the length, so a shorter argument would be read
// past its end.
wire::RoomCode code_of(std::string_view s) {
  wire::RoomCode c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = static_cast<std::uint8_t>(s[i]);
  return c;
}

// Every field set to a distinct in-range value, at the offsets of the layout.
Golden full_state_bytes() {
  Golden g(160);
  g.str(0, "TVCP").u8(4, 3).u8(5, 2);
  // The low 13 bits carry flags and the top 3 carry header_bits: 5 << 13 is 0xA000, which with
  // 0x1ABC makes 0xBABC.
  g.u16(6, 0x1ABC | (5u << 13));
  g.u32(8, 0x01020304);
  g.str(12, "Alice");
  g.u64(24, 0x1122334455667788ull);
  g.vec3(32, 1.5f, -2.25f, 30.0f);
  g.vec3(44, 0.5f, -999.0f, 12.0f);
  g.f32(56, 90.5f);
  g.u64(60, 0x0A0B0C0D0E0F1011ull);
  g.vec3(68, 10.0f, 20.0f, -30.0f);
  g.f32(80, 0.25f);
  g.u32(84, 0xCAFEBABE).u32(88, 0x12345678);
  g.u8(92, 23).u8(93, 59);
  g.u16(94, 0xBEEF);
  // Signed values are stored in two's complement, so -17000 goes out as 48536, or 0xBD98, and
  // stands for -170 degrees.
  g.u16(96, static_cast<std::uint16_t>(-17000)).u16(98, 9000);
  g.u16(100, 0x4242).u8(102, 0x99).u8(103, 5);
  g.u32(104, 0xDEADBEEF);
  g.u16(108, 0x0900);
  g.u8(110, 77).u8(111, 1);
  g.vec3(112, 1.0f, 2.0f, 3.0f);
  g.u32(124, 0x0BADF00D);
  g.u8(128, 2).u8(129, 1);
  g.u16(130, 12345);
  g.u8(132, 0x77).u8(133, 2);
  // This copy of the six-bit value and the one in byte 158 have to agree here, because the codec
  // merges them and a difference would break the round trip.
  g.u16(134, 0xC5A5);  // bits 8..13 hold 5
  g.u8(136, 50).u8(137, 6);
  g.u16(138, 0x1357).u32(140, 0x2468ACE0);
  g.str(144, "ABC234");
  g.u16(150, static_cast<std::uint16_t>(-12345)).u16(152, 31999);
  g.u16(154, static_cast<std::uint16_t>(-100)).u16(156, 1);
  g.u8(158, 5).u8(159, 0xEE);
  return g;
}

PlayerState full_state() {
  PlayerState s;
  s.kind = 2;
  s.flags = 0x1ABC;
  s.header_bits = 5;
  s.session_id = 0x01020304;
  s.name = "Alice";
  s.model_hash = 0x1122334455667788ull;
  s.position = {1.5f, -2.25f, 30.0f};
  s.velocity = {0.5f, -999.0f, 12.0f};
  s.heading = 90.5f;
  s.veh_model = 0x0A0B0C0D0E0F1011ull;
  s.point_b = {10.0f, 20.0f, -30.0f};
  s.scalar_b = 0.25f;
  s.word_a = 0xCAFEBABE;
  s.word_b = 0x12345678;
  s.clock_hour = 23;
  s.clock_minute = 59;
  s.flags_b = 0xBEEF;
  // Written as the wire integer times its scale, so that a decoded value formed by the same
  // product matches it even where the float result is not the nearest one to -170.
  s.angle_a = -17000 * 0.01f;
  s.angle_b = 9000 * 0.01f;
  s.short_c = 0x4242;
  s.byte_c = 0x99;
  s.index_a = 5;
  s.word_c = 0xDEADBEEF;
  s.state_flags = 0x0900;
  s.percent_a = 77;
  s.toggle_a = true;
  s.point_c = {1.0f, 2.0f, 3.0f};
  s.word_d = 0x0BADF00D;
  s.join_mode = 2;
  s.small_a = 1;
  s.fraction_a = 12345 * 0.0001f;
  s.byte_d = 0x77;
  s.small_b = 2;
  s.packed_e = 0xC5A5;
  s.percent_b = 50;
  s.small_c = 6;
  s.short_f = 0x1357;
  s.word_e = 0x2468ACE0;
  s.room_code = code_of("ABC234");
  s.scaled_a = -12345 * 0.1f;
  s.scaled_b = 31999 * 0.01f;
  s.scaled_c = -100 * 0.01f;
  s.scaled_d = 1 * 0.01f;
  s.bits6 = 5;
  s.byte_g = 0xEE;
  return s;
}

std::vector<std::uint8_t> as_vector(const tvcp::PlayerStateBytes& b) { return {b.begin(), b.end()}; }

// Joins two bytes with the low one first and lets the cast restore the sign: 0x98 followed by 0xBD
// gives 0xBD98, which is -17000.
std::int16_t i16_at(const tvcp::PlayerStateBytes& b, std::size_t off) {
  return static_cast<std::int16_t>(b[off] | b[off + 1] << 8);
}

}  // namespace

TEST(PlayerState, GoldenBytesBothWays) {
  const Golden g = full_state_bytes();
  save_seed("fuzz_player_state", "golden", g);
  auto decoded = tvcp::decode_player_state(g.bytes());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, full_state());
  EXPECT_EQ(as_vector(tvcp::encode_player_state(full_state())), g.bytes());
  EXPECT_TRUE(tvcp::is_in_vehicle(*decoded));
  EXPECT_TRUE(tvcp::is_dead(*decoded));
}

// A leave notice has the full 160 bytes. Besides header, id and name, the non-zero defaults are
// word_b with its bits all set, hour 12, index_a -1 as 0xFF, percent_a 100 and join_mode 1.
TEST(PlayerState, LeaveNoticeIsTheDefaultStateWithIdAndName) {
  Golden g(160);
  g.str(0, "TVCP").u8(4, 3).u8(5, 3);
  g.u32(8, 7).str(12, "Bob");
  g.u32(88, 0xFFFFFFFF).u8(92, 12).u8(103, 0xFF).u8(110, 100).u8(128, 1);
  save_seed("fuzz_player_state", "leave", g);
  EXPECT_EQ(as_vector(tvcp::encode_leave_state(7, "Bob")), g.bytes());
  // The decoder takes kind 3 too.
  auto s = tvcp::decode_player_state(g.bytes());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, tvcp::leave_state(7, "Bob"));
  EXPECT_EQ(s->index_a, -1);
  EXPECT_FALSE(s->room_code.has_value());
}

TEST(PlayerState, AcceptsAndRejectsWholeDatagrams) {
  struct Case {
    const char* what;
    std::function<void(Golden&)> change;
    bool accepted;
  };
  // Bounds on coordinates are exclusive: the float nearest to 99999.9 is just below 100000 and
  // passes, while 100000 itself fails, and velocity has the same kind of limit at 1000. The
  // offsets vary so that x, y and z of both vectors are hit. A room code may be six zero bytes,
  // but a zero among letters is rejected.
  const Case cases[] = {
      {"unchanged", [](Golden&) {}, true},
      {"159 bytes", [](Golden& g) { g.resize(159); }, false},
      {"200 bytes, first 160 read", [](Golden& g) { g.resize(200).raw(160, {0xFF, 0xFF}); }, true},
      {"1200 bytes", [](Golden& g) { g.resize(1200); }, true},
      {"1201 bytes", [](Golden& g) { g.resize(1201); }, false},
      {"wrong magic", [](Golden& g) { g.str(0, "TVRL"); }, false},
      {"version 2", [](Golden& g) { g.u8(4, 2); }, false},
      {"kind 0", [](Golden& g) { g.u8(5, 0); }, false},
      {"kind 1", [](Golden& g) { g.u8(5, 1); }, true},
      {"kind 3", [](Golden& g) { g.u8(5, 3); }, true},
      {"kind 4", [](Golden& g) { g.u8(5, 4); }, false},
      {"position 99999.9", [](Golden& g) { g.f32(32, 99999.9f); }, true},
      {"position 100000", [](Golden& g) { g.f32(32, 100000.0f); }, false},
      {"position -100000", [](Golden& g) { g.f32(40, -100000.0f); }, false},
      {"position NaN", [](Golden& g) { g.f32(36, kNaN); }, false},
      {"velocity 999", [](Golden& g) { g.f32(44, 999.0f); }, true},
      {"velocity 1000", [](Golden& g) { g.f32(48, 1000.0f); }, false},
      {"velocity -inf", [](Golden& g) { g.f32(52, -kInf); }, false},
      {"heading inf", [](Golden& g) { g.f32(56, kInf); }, false},
      {"heading 1e30 (only finiteness checked)", [](Golden& g) { g.f32(56, 1e30f); }, true},
      {"point_b 100000", [](Golden& g) { g.f32(76, 100000.0f); }, false},
      {"scalar_b NaN", [](Golden& g) { g.f32(80, kNaN); }, false},
      {"point_c NaN", [](Golden& g) { g.f32(120, kNaN); }, false},
      {"room code none", [](Golden& g) { g.raw(144, {0, 0, 0, 0, 0, 0}); }, true},
      {"room code AAAAAA", [](Golden& g) { g.str(144, "AAAAAA"); }, true},
      {"room code lower case", [](Golden& g) { g.str(144, "ABCd23"); }, false},
      {"room code with a zero byte", [](Golden& g) { g.raw(144, {'A', 'B', 0, 'C', 'D', 'E'}); }, false},
  };
  for (const auto& c : cases) {
    Golden g = full_state_bytes();
    c.change(g);
    EXPECT_EQ(tvcp::decode_player_state(g.bytes()).has_value(), c.accepted) << c.what;
  }
}

TEST(PlayerState, DecoderClampsSmallFields) {
  struct Case {
    std::size_t offset;
    std::uint8_t wire;
    std::function<int(const PlayerState&)> field;
    int expect;
  };
  // Out-of-range bytes are not handled in one single way. Byte 103 is signed and limited to -1..7,
  // so 200 reads as -56 and becomes -1, while 9 becomes 7. A join_mode of 4 falls to 0, not to the
  // nearest valid 3, and a toggle byte of 5 simply counts as true.
  const Case cases[] = {
      {92, 30, [](const PlayerState& s) { return s.clock_hour; }, 23},
      {93, 60, [](const PlayerState& s) { return s.clock_minute; }, 59},
      {103, 200, [](const PlayerState& s) { return s.index_a; }, -1},  // 200 is -56
      {103, 9, [](const PlayerState& s) { return s.index_a; }, 7},
      {103, 0xFF, [](const PlayerState& s) { return s.index_a; }, -1},
      {110, 101, [](const PlayerState& s) { return s.percent_a; }, 100},
      {111, 5, [](const PlayerState& s) { return s.toggle_a; }, 1},
      {128, 3, [](const PlayerState& s) { return s.join_mode; }, 3},
      {128, 4, [](const PlayerState& s) { return s.join_mode; }, 0},
      {129, 3, [](const PlayerState& s) { return s.small_a; }, 2},
      {133, 9, [](const PlayerState& s) { return s.small_b; }, 2},
      {136, 250, [](const PlayerState& s) { return s.percent_b; }, 100},
      {137, 7, [](const PlayerState& s) { return s.small_c; }, 6},
  };
  for (const auto& c : cases) {
    Golden g = full_state_bytes();
    g.u8(c.offset, c.wire);
    auto s = tvcp::decode_player_state(g.bytes());
    ASSERT_TRUE(s) << c.offset;
    EXPECT_EQ(c.field(*s), c.expect) << "offset " << c.offset << " wire " << int(c.wire);
  }
}

// join_mode is the exception to the clamping here: 9 reaches the wire, though the decoder turns an
// unknown mode such as 4 into 0.
TEST(PlayerState, EncoderClampsSmallFieldsAndMasksHeaderBits) {
  PlayerState s = full_state();
  s.clock_hour = 99;
  s.clock_minute = 200;
  s.index_a = -56;
  s.percent_a = 101;
  s.small_a = 9;
  s.small_b = 3;
  s.percent_b = 255;
  s.small_c = 100;
  s.join_mode = 9;  // written as stored
  s.flags = 0xFFFF;
  s.header_bits = 0xFF;
  const auto b = tvcp::encode_player_state(s);
  EXPECT_EQ(b[92], 23);
  EXPECT_EQ(b[93], 59);
  EXPECT_EQ(b[103], 0xFF);
  EXPECT_EQ(b[110], 100);
  EXPECT_EQ(b[129], 2);
  EXPECT_EQ(b[133], 2);
  EXPECT_EQ(b[136], 100);
  EXPECT_EQ(b[137], 6);
  EXPECT_EQ(b[128], 9);
  // 0x1FFF from flags and 7 << 13, which is 0xE000, fill the 16 bits of the word.
  EXPECT_EQ(b[6], 0xFF);
  EXPECT_EQ(b[7], 0xFF);
  s.index_a = 100;
  EXPECT_EQ(tvcp::encode_player_state(s)[103], 7);

  Golden g = full_state_bytes();
  g.u16(6, 0xFFFF);
  auto d = tvcp::decode_player_state(g.bytes());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->flags, 0x1FFF);
  EXPECT_EQ(d->header_bits, 7);
}

TEST(PlayerState, AnglesWrapInHundredthsOfADegree) {
  // Angles within -180..180 keep their sign, so 180 stays 18000. Beyond that they wrap, and an odd
  // number of half turns lands on the negative end, as in 540 - 720 = -180. Halves round away from
  // zero, 12.5 to 13 and -12.5 to -13, and non-finite input becomes 0.
  struct Case { float degrees; std::int16_t wire; } cases[] = {
      {190.0f, -17000}, {-190.0f, 17000}, {540.0f, -18000}, {180.0f, 18000},
      {-180.0f, -18000}, {kNaN, 0},       {kInf, 0},        {-kInf, 0},
      {0.125f, 13},      {-0.125f, -13},  {360.0f, 0},      {-540.0f, -18000},
      {900.0f, -18000},  {179.994f, 17999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvcp::encode_angle(c.degrees), c.wire) << c.degrees;
    PlayerState s;
    s.angle_a = c.degrees;
    s.angle_b = c.degrees;
    const auto b = tvcp::encode_player_state(s);
    EXPECT_EQ(i16_at(b, 96), c.wire) << c.degrees;
    EXPECT_EQ(i16_at(b, 98), c.wire) << c.degrees;
  }
}

TEST(PlayerState, FixedPointFieldsClampScaleAndRound) {
  // The limits belong to the field and are not simply the int16 range: scaled_a stops at 3276.0,
  // sent as 32760, and scaled_b at -320.0, sent as -32000. fraction_a is symmetric, with -32767 as
  // its lowest value. Infinity is sent as 0, not as the limit.
  struct Case {
    std::function<void(PlayerState&, float)> set;
    std::size_t offset;
    float value;
    std::int16_t wire;
  } cases[] = {
      {[](PlayerState& s, float v) { s.fraction_a = v; }, 130, 5.0f, 32767},
      {[](PlayerState& s, float v) { s.fraction_a = v; }, 130, -5.0f, -32767},
      {[](PlayerState& s, float v) { s.fraction_a = v; }, 130, 0.5f, 5000},
      {[](PlayerState& s, float v) { s.fraction_a = v; }, 130, kNaN, 0},
      {[](PlayerState& s, float v) { s.scaled_a = v; }, 150, 4000.0f, 32760},
      {[](PlayerState& s, float v) { s.scaled_a = v; }, 150, -0.25f, -3},
      {[](PlayerState& s, float v) { s.scaled_b = v; }, 152, -400.0f, -32000},
      {[](PlayerState& s, float v) { s.scaled_c = v; }, 154, 0.125f, 13},
      {[](PlayerState& s, float v) { s.scaled_d = v; }, 156, kInf, 0},
      {[](PlayerState& s, float v) { s.scaled_d = v; }, 156, -2.5f, -250},
  };
  for (const auto& c : cases) {
    PlayerState s;
    c.set(s, c.value);
    EXPECT_EQ(i16_at(tvcp::encode_player_state(s), c.offset), c.wire) << c.offset << " " << c.value;
  }
  // The decoder scales back: 32767 ten-thousandths, -32000 hundredths.
  Golden g = full_state_bytes();
  g.u16(130, 32767).u16(152, static_cast<std::uint16_t>(-32000));
  auto d = tvcp::decode_player_state(g.bytes());
  ASSERT_TRUE(d);
  // EXPECT_FLOAT_EQ allows a few units in the last place, since a scale such as 0.0001 has no
  // exact float form.
  EXPECT_FLOAT_EQ(d->fraction_a, 3.2767f);
  EXPECT_FLOAT_EQ(d->scaled_b, -320.0f);
}

TEST(PlayerState, SixBitValueMergesBothCopies) {
  // The value sits in bits 8..13 of packed_e and again in byte 158. The copies are ORed, so 3 and
  // 4 give 7, and the result is written back to both places. The other bits of packed_e stay:
  // 0xC0FF with 0x3F becomes 0xFFFF.
  struct Case { std::uint16_t packed; std::uint8_t byte158; std::uint16_t packed_out; std::uint8_t bits6; } cases[] = {
      {0x0000, 5, 0x0500, 5},
      {0x0300, 0, 0x0300, 3},
      {0x0300, 4, 0x0700, 7},
      {0xC0FF, 0x3F, 0xFFFF, 63},
      {0x0000, 0xC1, 0x0100, 1},  // bits 6 and 7 of byte 158 are dropped
  };
  for (const auto& c : cases) {
    Golden g = full_state_bytes();
    g.u16(134, c.packed).u8(158, c.byte158);
    auto d = tvcp::decode_player_state(g.bytes());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->packed_e, c.packed_out) << c.packed << " " << int(c.byte158);
    EXPECT_EQ(d->bits6, c.bits6);

    // The encoder gets the same unmerged pair and must reach the same result as the decoder.
    PlayerState s;
    s.packed_e = c.packed;
    s.bits6 = c.byte158;
    const auto b = tvcp::encode_player_state(s);
    EXPECT_EQ(b[134] | b[135] << 8, c.packed_out);
    EXPECT_EQ(b[158], c.bits6);
  }
}

TEST(PlayerState, NamesAreDefaultedCutAndMadeValid) {
  // The explicit length 7 keeps the zero byte inside the string; decoding stops there and trims
  // the leading spaces, leaving Al. An invalid byte is replaced by U+FFFD, which takes three bytes
  // in UTF-8.
  struct Case { std::string field; std::string decoded; } decode_cases[] = {
      {"", "Peer"}, {"            ", "Peer"}, {std::string("  Al\0ce", 7), "Al"},
      {"Zoe\xFF", "Zoe\xEF\xBF\xBD"},
  };
  for (const auto& c : decode_cases) {
    Golden g = full_state_bytes();
    // The whole field is cleared first, or a short name would leave letters of Alice behind it:
    // Zoe and one byte would be followed by the old e.
    g.raw(12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).str(12, c.field);
    auto d = tvcp::decode_player_state(g.bytes());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, c.decoded);
  }

  // Replacement happens before the cut: five invalid bytes grow to 15, of which four whole
  // characters fill the 12 bytes.
  struct EncodeCase { std::string name; std::string field; } encode_cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijkl"},
      {"abcdefghijk\xC3\xA9", "abcdefghijk"},  // 13 bytes: the two-byte character does not fit
      {"  Bob  ", "Bob"},
      {"a\xFF\xFF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFF\xFF\xFF\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : encode_cases) {
    PlayerState s;
    s.name = c.name;
    const auto b = tvcp::encode_player_state(s);
    std::string field(reinterpret_cast<const char*>(b.data() + 12), 12);
    // A 12-byte name has no terminator; find then returns npos and substr keeps the whole field.
    field = field.substr(0, field.find('\0'));
    EXPECT_EQ(field, c.field);
    EXPECT_TRUE(text::is_valid_utf8(field));
  }
}
