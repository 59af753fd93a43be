/*
 * Decodes and encodes the five kind-8 messages, using the frame code shared with kind 6. kBody
 * picks the layout for the variant's alternative, and that layout reads or writes the fields in
 * wire order, stopping at the first failure.
 */
#include "proto/tvcp_kind8.h"

#include "proto/fields.h"
#include "proto/tvcp_state.h"

namespace tovrik::tvcp {
namespace {

using fields::Operand;

constexpr float kRecordAngleMax = 720.0f;

template <class Io>
bool layout(Io& io, Operand<Io, Kind8Sub1>& m) {
  return io.u8(m.a) && io.reserved(3) && io.u32(m.b) && io.u32(m.c) && io.u32(m.d);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind8Sub2>& m) {
  return io.at_most(m.a, std::uint8_t{3}) && io.reserved(1) && io.u16(m.b) && io.u32(m.c) &&
         io.point(m.point_a) && io.point(m.point_b);
}

// The range check needs an upper bound, so the largest float stands in for having none.
template <class Io>
bool layout(Io& io, Operand<Io, Kind8Sub3>& m) {
  return io.u32(m.a) && io.finite_in(m.b, 0.0f, fields::kFloatMax) && io.u32(m.c) && io.flag(m.d) &&
         io.reserved(3);
}

// holder_id is a body field, separate from the sender_id in the header.
template <class Io>
bool layout(Io& io, Operand<Io, Kind8TokenUpdate>& m) {
  return io.flag(m.active) && io.reserved(1) && io.u16(m.a) && io.u32(m.holder_id) && io.u32(m.b) &&
         io.u32(m.c);
}

// A record is 8 + 12 + 12 = 32 bytes, so sixteen of them take 512.
template <class Io>
bool layout(Io& io, Operand<Io, Kind8Sub5Record>& r) {
  bool ok = io.u64(r.a) && io.point(r.point);
  for (auto& v : r.b) ok = ok && io.finite_in(v, -kRecordAngleMax, kRecordAngleMax);
  return ok;
}

constexpr auto kRecord = [](auto& io, auto& r) { return layout(io, r); };

// The count precedes the flag and the records follow it, so n keeps the count in between.
template <class Io>
bool layout(Io& io, Operand<Io, Kind8Sub5>& m) {
  std::size_t n = 0;
  return io.u32(m.a) && io.u16(m.b) && io.count(n, m.records, Kind8Sub5::kRecordsMax) && io.flag(m.c) &&
         io.list(m.records, n, kRecord);
}

constexpr auto kBody = [](auto& io, auto& body) { return layout(io, body); };

}  // namespace

std::uint8_t Kind8Message::sub_kind() const { return fields::number_of(body); }

std::optional<Kind8Message> decode_kind8_message(wire::ByteView datagram) {
  return decode_shared_message<Kind8Message>(datagram, kKind8, kBody);
}

wire::Bytes encode_kind8_message(const Kind8Message& m) {
  return encode_shared_message(m, kKind8, 128, kBody);
}

}  // namespace tovrik::tvcp
