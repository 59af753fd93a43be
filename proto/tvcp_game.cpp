/*
 * Converts game events between typed structs and datagrams made of a 12-byte header and one
 * payload. Each payload type has one layout() that lists its fields; a FieldReader runs it to fill
 * the struct and a FieldWriter to emit it, so both directions share one field order. Decoding
 * picks the type from the inner-kind byte, while encoding calls begin(), writes the fields and
 * lets finish() set the payload length. The longer forms of kinds 5, 8 and 11 have their own
 * encoders, and readers that work at fixed offsets.
 */
#include "proto/tvcp_game.h"

#include <cassert>

#include "proto/fields.h"
#include "proto/tvcp_state.h"

namespace tovrik::tvcp {
namespace {

using fields::FieldReader;
using fields::FieldWriter;
using fields::Operand;
using fields::OverLimit;
using fields::TextSlot;

constexpr float kAmountMax = 10000.0f;
constexpr float kInnerKind15CMax = 10.0f;
constexpr float kInnerKind28BMax = 100000.0f;
// The common header fills bytes 0 to 5 and the inner kind is byte 6; the sender id follows this
// length byte at 8.
constexpr std::size_t kPayloadLenOffset = 7;

// Payload layouts, in wire order; each field's call carries its decoder and
// encoder rule (proto/fields.h).

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind1>& m) {
  return io.point(m.a) && io.point(m.b) && io.u32(m.c);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind2>& m) {
  return io.point(m.a) && io.u32(m.b);
}

template <class Io>
bool layout(Io& io, Operand<Io, PeerText>& m) {
  // The slot carries the name's length from its length byte to the read of the name. The text has
  // no length of its own and takes the rest of the payload, so it must stay last.
  TextSlot name;
  return io.text_len8(name, m.name, kPeerTextNameMax, OverLimit::cap) && io.text(name, m.name, "Peer") &&
         io.rest_text(m.text, kPeerTextTextMax) && io.check(!m.text.empty());
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind4>& m) {
  return io.point(m.a);
}

template <class Io>
bool layout(Io& io, Operand<Io, PlayerDamage>& m) {
  return io.u32(m.target_id) && io.finite_in(m.amount, 0.0f, kAmountMax) && io.u32(m.c) && io.u16(m.d) &&
         io.flag(m.e);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind6>& m) {
  return io.u16(m.a);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind7>& m) {
  return io.point(m.a);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind8>& m) {
  return io.id(m.id) && io.finite_clamped(m.b, 0.0f, kAmountMax, 0.0f) && io.u32(m.c) && io.flag(m.d);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind9>& m) {
  // The tail has to be the last field: it may be missing, and anything after it would then shift.
  return io.id(m.id) && io.u32(m.b) && io.at_most(m.c, std::uint8_t{100}) && io.u8(m.d) &&
         io.optional_tail(m.e);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind10>& m) {
  return io.id(m.id) && io.u32(m.b) && io.u32(m.c) && io.point(m.d) && io.finite_or_zero(m.e);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind11>& m) {
  return io.id(m.id) && io.u32(m.b);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind12>& m) {
  return io.id(m.id);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind13>& m) {
  return io.u32(m.a) && io.u32(m.b);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind14>& m) {
  return io.point(m.a) && io.point(m.b) && io.u32(m.c) && io.finite_clamped(m.d, 0.0f, kAmountMax, 0.0f);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind15>& m) {
  return io.point(m.a) && io.checked_clamped(m.b, std::int32_t{-1}, std::int32_t{255}) &&
         io.finite_clamped(m.c, 0.0f, kInnerKind15CMax, 1.0f);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind16>& m) {
  // The reserved bytes after the one-byte flag put `b` at payload offset 4.
  return io.flag(m.a) && io.reserved(3) && io.u32(m.b) && io.point(m.c) && io.u32(m.d) && io.u32(m.e);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind17>& m) {
  return io.u32(m.a) && io.low6(m.b) && io.low6(m.c) && io.u8(m.d) && io.u8(m.e) && io.u8(m.f) &&
         io.u8(m.g);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind18>& m) {
  return io.id(m.id) && io.u32(m.b) && io.u32(m.c) && io.u16(m.d) && io.u8(m.e);
}

template <class Io>
bool layout(Io& io, Operand<Io, Notice>& m) {
  // Both length bytes precede both strings, so the two slots must live across the whole chain.
  // Either string may be empty, but not both.
  TextSlot title, text;
  return io.text_len8(title, m.title, kNoticeTitleMax) && io.text_len8(text, m.text, kNoticeTextMax) &&
         io.text(title, m.title) && io.text(text, m.text) && io.check(!m.title.empty() || !m.text.empty());
}

template <class Io>
bool layout(Io& io, Operand<Io, Teleport>& m) {
  return io.point(m.x, m.y, m.z);
}

template <class Io>
bool layout(Io& io, Operand<Io, WorldTime>& m) {
  // The unset weather, -1, doubles as the lower bound, so one range covers it. The unset clock
  // value 255 lies outside 0..23 and 0..59 and needs a separate rule.
  return io.checked_clamped(m.weather, kWeatherUnset, kWeatherMax) && io.or_unset(m.hour, std::uint8_t{23}) &&
         io.or_unset(m.minute, std::uint8_t{59});
}

template <class Io>
bool layout(Io& io, Operand<Io, SpawnVehicle>& m) {
  return io.id(m.model_hash) && io.point(m.x, m.y, m.z) && io.finite_or_zero(m.heading);
}

template <class Io>
bool layout(Io& io, Operand<Io, MoneyUpdate>& m) {
  return io.i64(m.cash) && io.i64(m.bank);
}

template <class Io>
bool layout(Io& io, Operand<Io, PermissionsUpdate>& m) {
  return io.u32(m.authority_id) && io.flag(m.admin);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind27>& m) {
  return io.id(m.id) && io.clamped(m.b, std::int8_t{-2}, std::int8_t{7});
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind28>& m) {
  return io.id(m.id) && io.finite_clamped(m.b, 0.0f, kInnerKind28BMax, 0.0f) && io.u8(m.c);
}

template <class Io>
bool layout(Io& io, Operand<Io, InnerKind29>& m) {
  return io.id(m.id) && io.flag(m.b);
}

// The 12-byte header with payload length 0; finish() fills it in.
void begin(wire::WireWriter& w, std::uint8_t inner_kind, std::uint32_t sender_id) {
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, kKindGameMessage).u8(inner_kind).u8(0).u32(sender_id);
}

wire::Bytes finish(wire::WireWriter& w) {
  // Relies on begin() having written the header; with fewer than 12 bytes the unsigned subtraction
  // would wrap.
  const std::size_t payload = w.size() - kGameHeaderLen;
  // One byte can state at most 255. The largest layout, a full notice, needs 2 + 48 + 160 = 210.
  w.buffer()[kPayloadLenOffset] = static_cast<std::uint8_t>(payload < 255 ? payload : 255);
  assert(w.size() <= wire::kMaxDatagram);
  return w.take();
}

// The header of a received kind-4 datagram, checked as far as the extended
// forms need it; nothing unless it carries `inner_kind`.
std::optional<std::size_t> game_payload_len(wire::ByteView d, std::uint8_t inner_kind) {
  // Must come first, because the header, byte 6 and byte 7 are then used without another length
  // test.
  if (d.size() < kGameHeaderLen) return std::nullopt;
  auto h = wire::read_header(d);
  if (h->magic != wire::kMagicTvcp || h->version != wire::kVersionTvcp || h->kind != kKindGameMessage ||
      d[6] != inner_kind)
    return std::nullopt;
  return d[kPayloadLenOffset];
}

std::optional<std::uint16_t> read_extra(wire::ByteView d, std::uint8_t inner_kind, std::size_t offset) {
  auto payload = game_payload_len(d, inner_kind);
  // The bytes must be both present and declared. For kind 5, with offset 27, that means a datagram
  // of at least 29 bytes and a payload length of at least 17.
  if (!payload || d.size() < offset + 2 || *payload < offset + 2 - kGameHeaderLen) return std::nullopt;
  // Low byte first: 34 12 reads as 0x1234.
  std::uint16_t extra = static_cast<std::uint16_t>(d[offset] | d[offset + 1] << 8);
  // Zero counts as absent, which matches the encoders: they leave the field out when it is 0.
  if (extra == 0) return std::nullopt;
  return extra;
}

}  // namespace

// Derived from the alternative that `body` holds, so the number cannot disagree with the content.
std::uint8_t GameMessage::inner_kind() const { return fields::number_of(body); }

std::optional<GameMessage> decode_game_message(wire::ByteView d) {
  if (d.size() < kGameHeaderLen || d.size() > wire::kMaxDatagram) return std::nullopt;
  auto h = wire::read_header(d);
  if (h->magic != wire::kMagicTvcp || h->version != wire::kVersionTvcp || h->kind != kKindGameMessage)
    return std::nullopt;
  const std::size_t payload = d[kPayloadLenOffset];
  // A declared length of 15 needs at least 27 bytes. Bytes beyond the declared payload are
  // tolerated and not read.
  if (kGameHeaderLen + payload > d.size()) return std::nullopt;

  GameMessage m;
  m.sender_id = *wire::WireReader(d, 8).read_u32();
  // The reader ends where the declared payload ends, so a field that takes the rest, such as the
  // peer text, cannot run into trailing bytes.
  FieldReader io(wire::WireReader(d, kGameHeaderLen + payload, kGameHeaderLen));
  if (!fields::read_alternative(d[6], m.body, [&](auto& body) { return layout(io, body); }))
    return std::nullopt;
  return m;
}

wire::Bytes encode_game_message(const GameMessage& m) {
  wire::WireWriter w(80);
  begin(w, m.inner_kind(), m.sender_id);
  FieldWriter io(w);
  // The result of layout() is dropped: this function has no failure to report and returns a
  // datagram in any case.
  std::visit([&](const auto& body) { layout(io, body); }, m.body);
  return finish(w);
}

wire::Bytes encode_game_message_5(std::uint32_t sender_id, std::uint32_t target_id, float amount,
                                  std::uint32_t c, std::uint16_t d, std::uint8_t e, std::uint16_t extra) {
  wire::WireWriter w(32);
  begin(w, PlayerDamage::kNumber, sender_id);
  // Written directly instead of through layout(), so `amount` is not limited here and `e` can
  // carry values other than 0 and 1.
  w.u32(target_id).f32(amount).u32(c).u16(d).u8(e);
  if (extra != 0) w.u16(extra);
  return finish(w);
}

wire::Bytes encode_game_message_8(std::uint32_t sender_id, std::uint32_t id, float b, std::uint32_t c,
                                  std::uint8_t d, std::uint16_t extra) {
  wire::WireWriter w(28);
  begin(w, InnerKind8::kNumber, sender_id);
  // Bypassing layout() means applying its limit by hand: 20000 goes out as 10000 and -5 as 0.
  w.u32(id).f32(fields::finite_clamp(b, 0.0f, kAmountMax, 0.0f)).u32(c).u8(d);
  if (extra != 0) w.u16(extra);
  return finish(w);
}

wire::Bytes encode_game_message_11(std::uint32_t sender_id, std::uint32_t id, std::uint32_t b,
                                   std::uint32_t c, const Vec3& d, float e) {
  wire::WireWriter w(40);
  begin(w, InnerKind11::kNumber, sender_id);
  FieldWriter io(w);
  // The long form opens with the short one, whose two fields end at byte 20. Then `c` sits at 20,
  // `d` at 24 and `e` at 36, for 40 bytes in all, and read_game_message_11_long() depends on these
  // positions.
  layout(io, InnerKind11{id, b});
  io.u32(c);
  io.point_or_zero(d);
  io.finite_or_zero(e);
  return finish(w);
}

std::optional<std::uint16_t> read_game_message_5_extra(wire::ByteView d) {
  // Offset 27 is the 12-byte header plus 4 + 4 + 4 + 2 + 1 bytes of fields. A change to the
  // PlayerDamage layout must move it too.
  return read_extra(d, PlayerDamage::kNumber, 27);
}

std::optional<std::uint16_t> read_game_message_8_extra(wire::ByteView d) {
  // The header's 12 bytes plus 4 + 4 + 4 + 1 bytes of fields give 25.
  return read_extra(d, InnerKind8::kNumber, 25);
}

std::optional<GameMessage11Long> read_game_message_11_long(wire::ByteView d) {
  auto payload = game_payload_len(d, InnerKind11::kNumber);
  // 28 is 40 less the header. Both tests are needed, as game_payload_len() does not compare the
  // declared length with the datagram's size.
  if (!payload || d.size() < 40 || *payload < 28) return std::nullopt;
  // Starts after the header, `id` and `b`, which decode_game_message() delivers.
  FieldReader io(wire::WireReader(d, 40, 20));
  GameMessage11Long long_form;
  // One refused field discards the whole long form, so a caller does not get a partly filled one.
  if (!io.u32(long_form.c) || !io.point(long_form.d) || !io.finite(long_form.e)) return std::nullopt;
  return long_form;
}

}  // namespace tovrik::tvcp
