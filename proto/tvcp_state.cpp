/*
 * Converts between PlayerState and its fixed 160-byte datagram, builds the state that announces a
 * leaving player, and classifies datagrams by header. Decoder and encoder walk the same fields in
 * the same order and must be changed together. Small integers out of range are pulled into range
 * in both directions, while a bad float or room code makes the decoder refuse the whole datagram.
 * One 6-bit value travels twice, and both directions merge the copies.
 */
#include "proto/tvcp_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovrik::tvcp {
namespace {

// Both limits are exclusive: a coordinate of exactly 100000 is refused.
constexpr float kPositionLimit = 100000.0f;
constexpr float kVelocityLimit = 1000.0f;

// Ranges and scales of the fixed-point fields.
constexpr float kFractionLimit = 3.2767f, kFractionScale = 10000.0f;
constexpr float kScaledALimit = 3276.0f, kScaledAScale = 10.0f;
constexpr float kScaledLimit = 320.0f, kScaledScale = 100.0f;
constexpr float kAngleScale = 100.0f;

bool within(float v, float limit) { return std::isfinite(v) && std::fabs(v) < limit; }
bool within(const wire::Vec3& v, float limit) {
  return within(v[0], limit) && within(v[1], limit) && within(v[2], limit);
}

std::uint8_t at_most(std::uint8_t v, std::uint8_t hi) { return v > hi ? hi : v; }
// Every negative value becomes -1 and anything above 7 becomes 7, so -5 gives -1 and 9 gives 7.
std::int8_t clamp_index(std::int8_t v) { return v < 0 ? std::int8_t{-1} : (v > 7 ? std::int8_t{7} : v); }
// An unknown mode falls back to 0 and not to the nearest valid one: 9 gives 0, not 3.
std::uint8_t join_mode_of(std::uint8_t v) { return v <= 3 ? v : 0; }

// The 6-bit value lives in bits 8..13 of packed_e and again in bits6; either
// copy being set is enough.
std::uint8_t merged_bits6(std::uint16_t packed_e, std::uint8_t bits6) {
  // The mask drops bits 14 and 15 of packed_e and the top two bits of bits6. For example 0x0500
  // and 0x02 give 0x05 | 0x02 = 0x07.
  return static_cast<std::uint8_t>(((packed_e >> 8) | bits6) & 63u);
}
// Keeps the low byte and the top two bits and replaces the six between: 0x8512 with 7 becomes
// 0x8712. v must be at most 63, as merged_bits6 ensures, or it would spill into bit 14.
std::uint16_t with_bits6(std::uint16_t packed_e, std::uint8_t v) {
  return static_cast<std::uint16_t>((packed_e & 0xC0FFu) | (static_cast<unsigned>(v) << 8));
}

}  // namespace

// Wraps before scaling, so 190 degrees becomes -170 and is sent as -17000 instead of being cut to
// 180. Exactly 180 skips the wrap and is sent as 18000.
std::int16_t encode_angle(float degrees) {
  if (!std::isfinite(degrees)) return 0;
  float a = degrees;
  if (std::fabs(a) > 180.0f) {
    a = a - 360.0f * std::round(a / 360.0f);
    // Needed for odd half turns: -540 / 360 rounds to -2, which leaves 180, and this turns it into
    // -180. The next line catches a result that float rounding left just below the range.
    if (a >= 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
  }
  return wire::encode_fixed(a, -180.0f, 180.0f, kAngleScale);
}

std::optional<PlayerState> decode_player_state(wire::ByteView datagram) {
  // Longer datagrams are accepted up to the limit, but nothing past byte 160 is read.
  if (datagram.size() < kPlayerStateLen || datagram.size() > wire::kMaxDatagram) return std::nullopt;
  auto header = wire::read_header(datagram);
  if (header->magic != wire::kMagicTvcp || header->version != wire::kVersionTvcp ||
      header->kind < kKindPlayerState || header->kind > kKindLeave)
    return std::nullopt;

  // The length test above guarantees every read of the 160 bytes succeeds.
  wire::WireReader r(datagram, kPlayerStateLen, wire::kHeaderLen);
  PlayerState s;
  s.kind = header->kind;
  // One word holds two fields: the top three bits go to header_bits and the masked rest to flags.
  const std::uint16_t bits = *r.read_u16();
  s.flags = bits & kFlagsMask;
  s.header_bits = static_cast<std::uint8_t>(bits >> 13);
  s.session_id = *r.read_u32();
  s.name = *r.read_fixed_str(12);
  if (s.name.empty()) s.name = "Peer";
  s.model_hash = *r.read_u64();
  s.position = *r.read_vec3();
  s.velocity = *r.read_vec3();
  s.heading = *r.read_f32();
  s.veh_model = *r.read_u64();
  s.point_b = *r.read_vec3();
  s.scalar_b = *r.read_f32();
  s.word_a = *r.read_u32();
  s.word_b = *r.read_u32();
  s.clock_hour = at_most(*r.read_u8(), 23);
  s.clock_minute = at_most(*r.read_u8(), 59);
  s.flags_b = *r.read_u16();
  s.angle_a = wire::decode_fixed(*r.read_i16(), kAngleScale);
  s.angle_b = wire::decode_fixed(*r.read_i16(), kAngleScale);
  s.short_c = *r.read_u16();
  s.byte_c = *r.read_u8();
  s.index_a = clamp_index(*r.read_i8());
  s.word_c = *r.read_u32();
  s.state_flags = *r.read_u16();
  s.percent_a = at_most(*r.read_u8(), 100);
  s.toggle_a = *r.read_u8() != 0;
  s.point_c = *r.read_vec3();
  s.word_d = *r.read_u32();
  s.join_mode = join_mode_of(*r.read_u8());
  s.small_a = at_most(*r.read_u8(), 2);
  s.fraction_a = wire::decode_fixed(*r.read_i16(), kFractionScale);
  s.byte_d = *r.read_u8();
  s.small_b = at_most(*r.read_u8(), 2);
  // Held back until the second copy of the 6-bit value arrives near the end.
  const std::uint16_t packed_e = *r.read_u16();
  s.percent_b = at_most(*r.read_u8(), 100);
  s.small_c = at_most(*r.read_u8(), 6);
  s.short_f = *r.read_u16();
  s.word_e = *r.read_u32();
  const wire::RoomCode code = *r.read_room_code();
  s.scaled_a = wire::decode_fixed(*r.read_i16(), kScaledAScale);
  s.scaled_b = wire::decode_fixed(*r.read_i16(), kScaledScale);
  s.scaled_c = wire::decode_fixed(*r.read_i16(), kScaledScale);
  s.scaled_d = wire::decode_fixed(*r.read_i16(), kScaledScale);
  const std::uint8_t bits6 = *r.read_u8();
  s.byte_g = *r.read_u8();

  // Both members get the merged value, so they agree whichever copy the sender filled.
  s.bits6 = merged_bits6(packed_e, bits6);
  s.packed_e = with_bits6(packed_e, s.bits6);

  // The code meaning none leaves room_code empty; any other malformed code rejects the datagram.
  if (!wire::is_room_code_none(code)) {
    if (!wire::is_room_code(code)) return std::nullopt;
    s.room_code = code;
  }
  // Only raw floats need this test, since fixed-point fields come from integers and cannot be NaN
  // or infinite. heading and scalar_b have no limit beyond being finite.
  if (!within(s.position, kPositionLimit) || !within(s.velocity, kVelocityLimit) ||
      !std::isfinite(s.heading) || !within(s.point_b, kPositionLimit) ||
      !std::isfinite(s.scalar_b) || !within(s.point_c, kPositionLimit))
    return std::nullopt;
  return s;
}

PlayerStateBytes encode_player_state(const PlayerState& s) {
  wire::WireWriter w(kPlayerStateLen);
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, s.kind);
  // Masking both parts keeps them from overlapping: header_bits of 5 adds 0xA000.
  w.u16(static_cast<std::uint16_t>((s.flags & kFlagsMask) | ((s.header_bits & 7u) << 13)));
  w.u32(s.session_id);
  w.fixed_str(s.name, 12);
  w.u64(s.model_hash);
  w.vec3(s.position).vec3(s.velocity).f32(s.heading);
  w.u64(s.veh_model);
  w.vec3(s.point_b).f32(s.scalar_b);
  w.u32(s.word_a).u32(s.word_b);
  w.u8(at_most(s.clock_hour, 23)).u8(at_most(s.clock_minute, 59));
  w.u16(s.flags_b);
  w.i16(encode_angle(s.angle_a)).i16(encode_angle(s.angle_b));
  w.u16(s.short_c).u8(s.byte_c).i8(clamp_index(s.index_a));
  w.u32(s.word_c).u16(s.state_flags);
  w.u8(at_most(s.percent_a, 100)).u8(s.toggle_a ? 1 : 0);
  w.vec3(s.point_c).u32(s.word_d);
  w.u8(s.join_mode).u8(at_most(s.small_a, 2));
  w.i16(wire::encode_fixed(s.fraction_a, -kFractionLimit, kFractionLimit, kFractionScale));
  w.u8(s.byte_d).u8(at_most(s.small_b, 2));
  // Merged again because a caller may have set just one of the two members.
  const std::uint8_t v6 = merged_bits6(s.packed_e, s.bits6);
  w.u16(with_bits6(s.packed_e, v6));
  w.u8(at_most(s.percent_b, 100)).u8(at_most(s.small_c, 6));
  w.u16(s.short_f).u32(s.word_e);
  // Without a code, six zero bytes hold its place so that the fields behind it keep their offsets.
  if (s.room_code)
    w.room_code(*s.room_code);
  else
    w.zeros(6);
  w.i16(wire::encode_fixed(s.scaled_a, -kScaledALimit, kScaledALimit, kScaledAScale));
  w.i16(wire::encode_fixed(s.scaled_b, -kScaledLimit, kScaledLimit, kScaledScale));
  w.i16(wire::encode_fixed(s.scaled_c, -kScaledLimit, kScaledLimit, kScaledScale));
  w.i16(wire::encode_fixed(s.scaled_d, -kScaledLimit, kScaledLimit, kScaledScale));
  w.u8(v6).u8(s.byte_g);

  PlayerStateBytes out{};
  // Relies on the writes above adding up to exactly 160 bytes, so a field added or removed there
  // must change kPlayerStateLen too.
  std::memcpy(out.data(), w.buffer().data(), kPlayerStateLen);
  return out;
}

// Fields not set here keep the defaults of PlayerState.
PlayerState leave_state(std::uint32_t session_id, std::string_view name) {
  PlayerState s;
  s.kind = kKindLeave;
  s.session_id = session_id;
  s.name = std::string(name);
  return s;
}

PlayerStateBytes encode_leave_state(std::uint32_t session_id, std::string_view name) {
  return encode_player_state(leave_state(session_id, name));
}

// Looks at the header alone, so a returned kind says nothing about the length or content of the
// datagram.
std::optional<std::uint8_t> client_kind(const wire::Header& header) {
  if (header.magic != wire::kMagicTvcp || header.version != wire::kVersionTvcp || header.kind < kKindFirst ||
      header.kind > kKindLast)
    return std::nullopt;
  return header.kind;
}

bool is_world_sync_data(wire::ByteView datagram) {
  const auto header = wire::read_header(datagram);
  // The header is tested first because it may be absent. The body is not examined; only the upper
  // size limit applies to it.
  return header && header->magic == wire::kMagicTvcp && header->version == wire::kVersionTvcp &&
         header->kind == kKindWorldSyncData && datagram.size() <= wire::kMaxDatagram;
}

}  // namespace tovrik::tvcp
