/*
 * Decodes and encodes kind-6 messages, and supplies the frame code that the other kinds behind the
 * same header call too. A layout template lists a body's fields once, in wire order, and serves
 * both directions: with a reader it checks and fills the fields, with a writer it emits them.
 * Decoding goes from the frame check through the sub-kind to one body layout. Encoding runs the
 * other way and fills in the payload length last. The relay byte bypasses the message structs and
 * is handled on the raw bytes.
 */
#include "proto/tvcp_kind6.h"

#include <cassert>

#include "proto/fields.h"
#include "proto/tvcp_state.h"

namespace tovrik::tvcp {
namespace {

using fields::FieldReader;
using fields::FieldWriter;
using fields::Operand;
using fields::TextSlot;

// Four bytes of magic, one each for version, kind, sub-kind and header byte, four of sender id and
// two of header word come first: 4 + 4 + 4 + 2 = 14.
constexpr std::size_t kPayloadLenOffset = 14;
constexpr std::uint8_t kTagB1 = 0xB1;
constexpr std::uint8_t kTagB2 = 0xB2;
// Must equal what the tail's layout consumes: 1 + 2 + 2 + 2 + 2 = 9. The next one is 8 + 4 + 4 =
// 16.
constexpr std::size_t kTailB1Body = 9;
constexpr std::size_t kTailB2Body = 16;

template <class Io>
bool layout(Io& io, Operand<Io, Kind6Pair>& p) {
  return io.u32(p.first) && io.u32(p.second);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind6TailB1>& t) {
  return io.u8(t.a) && io.clamped(t.b, std::uint16_t{350}, std::uint16_t{3000}) &&
         io.clamped(t.c, std::int16_t{-1500}, std::int16_t{2000}) &&
         io.clamped(t.d, std::int16_t{-1000}, std::int16_t{2000}) && io.at_most(t.e, std::uint16_t{1500});
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind6TailB2>& t) {
  return io.u64(t.a) && io.u32(t.b) && io.u32(t.c);
}

// Wraps the overload set so that it can be passed as an argument. It finds only layouts declared
// above it, since argument-dependent lookup does not reach into an unnamed namespace.
constexpr auto kPair = [](auto& io, auto& p) { return layout(io, p); };
constexpr auto kTail = [](auto& io, auto& t) { return layout(io, t); };

// The pair count comes before d and the pairs after it, so n carries the count across.
template <class Io>
bool layout(Io& io, Operand<Io, Kind6Sub1>& m) {
  std::size_t n = 0;
  return io.u64(m.a) && io.u32(m.b) && io.u32(m.c) && io.count(n, m.pairs, kKind6Sub1PairsMax) &&
         io.u8(m.d) && io.list(m.pairs, n, kPair) &&
         io.tagged_tails(fields::tail(kTagB1, kTailB1Body, m.tail_b1, kTail),
                         fields::tail(kTagB2, kTailB2Body, m.tail_b2, kTail));
}

// The fixed part runs 16 (header) + 8 + 15 + 1 + 8 + 4 + 1 (count) = 53 bytes, which puts the
// reserved byte at kKind6RelayByteOffset. Changing any field ahead of it moves that offset.
template <class Io>
bool layout(Io& io, Operand<Io, Kind6Sub2>& m) {
  std::size_t n = 0;
  bool ok = io.u64(m.a);
  for (auto& g : m.groups) ok = ok && io.bytes(g);
  // The relay byte (53) is discarded by the reader and written as 0;
  // encode_kind6_relay puts the received one back.
  return ok && io.u8(m.b) && io.u64(m.c) && io.u32(m.d) && io.count(n, m.pairs, kKind6Sub2PairsMax) &&
         io.reserved(1) && io.list(m.pairs, n, kPair) && io.optional_tail(m.trailing);
}

// The slot links the length prefix to the text that ends the body.
template <class Io>
bool layout(Io& io, Operand<Io, Kind6Sub3>& m) {
  TextSlot name;
  return io.known_or_zero(m.a, std::uint8_t{1}, std::uint8_t{3}) && io.at_most(m.b, std::uint8_t{2}) &&
         io.flag(m.c) && io.u8(m.d) && io.text_len8(name, m.name, kKind6NameMax) &&
         io.text(name, m.name, "Peer");
}

constexpr auto kBody = [](auto& io, auto& body) { return layout(io, body); };

}  // namespace

std::optional<SharedHeader> decode_shared(
    wire::ByteView d, std::uint8_t kind,
    const std::function<bool(std::uint8_t, fields::FieldReader&)>& read_body) {
  // Guarantees the 16 header bytes, so the unchecked dereferences below succeed.
  if (d.size() < kSharedHeaderLen || d.size() > wire::kMaxDatagram) return std::nullopt;
  wire::WireReader r(d);
  const auto magic = *r.read_u32();
  const auto version = *r.read_u8();
  const auto wire_kind = *r.read_u8();
  if (magic != wire::kMagicTvcp || version != wire::kVersionTvcp || wire_kind != kind) return std::nullopt;
  const auto sub_kind = *r.read_u8();
  SharedHeader h;
  h.header_byte = *r.read_u8();
  h.sender_id = *r.read_u32();
  h.header_word = *r.read_u16();
  const std::size_t payload = *r.read_u16();
  // Bytes after the declared payload are tolerated: 40 bytes with a payload of 20 pass, and the
  // reader stops at byte 36.
  if (kSharedHeaderLen + payload > d.size()) return std::nullopt;
  FieldReader io(wire::WireReader(d, kSharedHeaderLen + payload, kSharedHeaderLen));
  if (!read_body(sub_kind, io)) return std::nullopt;
  return h;
}

wire::Bytes encode_shared(std::uint8_t kind, std::uint8_t sub_kind, const SharedHeader& h,
                          std::size_t reserve, const std::function<void(fields::FieldWriter&)>& write_body) {
  wire::WireWriter w(reserve);
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, kind).u8(sub_kind).u8(h.header_byte).u32(h.sender_id);
  // The zero holds the place of the payload length, which is unknown until the body is written.
  w.u16(h.header_word).u16(0);
  FieldWriter io(w);
  write_body(io);
  assert(w.size() <= wire::kMaxDatagram);
  w.patch_u16(kPayloadLenOffset, static_cast<std::uint16_t>(w.size() - kSharedHeaderLen));
  return w.take();
}

std::uint8_t Kind6Message::sub_kind() const { return fields::number_of(body); }

std::optional<Kind6Message> decode_kind6_message(wire::ByteView datagram) {
  return decode_shared_message<Kind6Message>(datagram, kKind6, kBody);
}

wire::Bytes encode_kind6_message(const Kind6Message& m) {
  return encode_shared_message(m, kKind6, 256, kBody);
}

wire::Bytes encode_kind6_relay(const Kind6Message& m, std::uint8_t relay_byte) {
  wire::Bytes out = encode_kind6_message(m);
  // Other sub-kinds keep ordinary data at this offset. Sub-kind 2 reaches it even with no pairs.
  if (m.sub_kind() == Kind6Sub2::kNumber) out[kKind6RelayByteOffset] = relay_byte;
  return out;
}

// Does not check the declared payload length or the body. A result of 0 can also be a relay byte
// that really is 0.
std::uint8_t read_kind6_relay_byte(wire::ByteView d) {
  const auto header = wire::read_header(d);
  if (!header || header->magic != wire::kMagicTvcp || header->version != wire::kVersionTvcp ||
      header->kind != kKind6 || d.size() <= kKind6RelayByteOffset)
    return 0;
  wire::WireReader r(d, d.size(), wire::kHeaderLen);
  if (*r.read_u8() != Kind6Sub2::kNumber) return 0;
  return d[kKind6RelayByteOffset];
}

}  // namespace tovrik::tvcp
