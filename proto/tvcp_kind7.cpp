/*
 * Decodes and encodes the seventeen kind-7 messages. A decoded sub-kind selects one alternative of
 * the body variant, and kBody passes it to the layout overload for that type; encoding starts from
 * the alternative the variant holds. Each layout is a chain of && in wire order, so the first
 * field that fails ends the body and the message is refused. Messages with lists hand their
 * records to further layouts through kRecord. The frame around the body comes from the shared
 * header code of kind 6.
 */
#include "proto/tvcp_kind7.h"

#include "proto/tvcp_state.h"

namespace tovrik::tvcp {
namespace {

using fields::FieldReader;
using fields::FieldWriter;
using fields::Operand;
using fields::TextSlot;

// Reordering the operands changes the wire format, because evaluation order is byte order. The
// reserved byte has no member in the struct, so it takes part in neither equality nor the caller's
// data.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub1>& m) {
  return io.u32(m.a) && io.u16(m.b) && io.flag(m.c) && io.flag(m.d) && io.at_most(m.e, std::uint8_t{6}) &&
         io.flag(m.f) && io.at_most(m.g, std::uint8_t{2}) && io.reserved(1) && io.point(m.point_a) &&
         io.point(m.point_b);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub2>& m) {
  return io.u32(m.a) && io.flag(m.b) && io.u8(m.c) && io.u8(m.d) && io.reserved(1);
}

// The writer sends point and b as stored, so whoever fills this struct must keep b within
// 0..10000.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub3>& m) {
  return io.u64(m.a) && io.point(m.point) && io.finite_in(m.b, 0.0f, 10000.0f) && io.u32(m.c) &&
         io.flag(m.d) && io.reserved(3);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub4>& m) {
  return io.u32(m.a) && io.u8(m.b) && io.u16(m.c) && io.reserved(1);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub5>& m) {
  return io.u64(m.a) && io.point(m.point) && io.finite(m.b) && io.u32(m.c);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub6>& m) {
  return io.flag(m.a) && io.clamped(m.b, std::uint8_t{2}, std::uint8_t{8}) && io.u32(m.c);
}

// The range of b starts below zero, hence the signed type. It is wider than the -1..7 of
// Kind7Sub17Record, so the two bounds are not interchangeable.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub7>& m) {
  return io.flag(m.a) && io.clamped(m.b, std::int8_t{-2}, std::int8_t{7}) && io.u16(m.c) && io.u32(m.d) &&
         io.u32(m.e) && io.u32(m.f) && io.point_or_zero(m.point_a) && io.point_or_zero(m.point_b);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub8>& m) {
  return io.u8(m.a) && io.clamped(m.b, std::int8_t{-2}, std::int8_t{7}) && io.u16(m.c) && io.u32(m.d) &&
         io.point_or_zero(m.point) && io.finite_or_zero(m.e) && io.u32(m.f);
}

// Both lengths come early, then three words, then the two texts in the order of their lengths. The
// slots carry the lengths over the gap. The second length takes 16 bits on the wire although its
// limit of 240 would fit in eight.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub9>& m) {
  TextSlot text_a, text_b;
  return io.u8(m.a) && io.text_len8(text_a, m.text_a, Kind7Sub9::kTextAMax) &&
         io.text_len16(text_b, m.text_b, Kind7Sub9::kTextBMax) && io.u32(m.b) && io.u32(m.c) &&
         io.u32(m.d) && io.text(text_a, m.text_a) && io.text(text_b, m.text_b);
}

// Lets a plain u32 serve as a list element, in the way kRecord does for structs.
constexpr auto kU32 = [](auto& io, auto& v) { return io.u32(v); };

// A record has no fixed size: eight values and a 32-byte text add 64 bytes to it. The count and
// the text length stand ahead of the fixed fields, while the values and the text close the record,
// so a reader finds the next record only by consuming this one exactly.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub10Record>& r) {
  std::size_t n = 0;
  TextSlot text;
  return io.u32(r.a) && io.u32(r.b) && io.u32(r.c) && io.flag(r.d) &&
         io.count(n, r.values, Kind7Sub10Record::kValuesMax) &&
         io.text_len8(text, r.text, Kind7Sub10Record::kTextMax) && io.reserved(1) && io.point_or_zero(r.point) &&
         io.finite_clamped(r.e, 0.0f, 50000.0f, 0.0f) && io.list(r.values, n, kU32) && io.text(text, r.text);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub11Record>& r) {
  return io.u64(r.a) && io.point_or_zero(r.point) && io.u32(r.b) && io.flag(r.c) && io.u8(r.d);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub13Record>& r) {
  return io.u16(r.a) && io.u8(r.b) && io.reserved(1) && io.u64(r.c) && io.point_or_zero(r.point) &&
         io.quaternion(r.rotation);
}

// A record takes 4 + 2 + 1 + 1 + 8 + 4 + 4 = 24 bytes, so a full list of 32 needs 768.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub17Record>& r) {
  return io.id(r.id) && io.u16(r.b) && io.clamped(r.c, std::int8_t{-1}, std::int8_t{7}) && io.u8(r.d) &&
         io.u64(r.e) && io.u32(r.f) && io.u32(r.g);
}

// Has to stay below the record layouts and above the messages that use it, because a layout
// declared later would not be found.
constexpr auto kRecord = [](auto& io, auto& r) { return layout(io, r); };

// The page fields are handled by paged_list together with the records, unlike the plain
// counted_list of sub-kind 11.
template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub10>& m) {
  return io.u32(m.a) && fields::paged_list(io, m.page, m.records, Kind7Sub10::kRecordsMax, kRecord);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub11>& m) {
  return fields::counted_list(io, m.records, Kind7Sub11::kRecordsMax, kRecord);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub12>& m) {
  return io.point_or_zero(m.point) && io.u32(m.a) && io.flag(m.b);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub13>& m) {
  return io.u32(m.a) && fields::paged_list(io, m.page, m.records, Kind7Sub13::kRecordsMax, kRecord);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub14>& m) {
  return io.flag(m.a) && io.flag(m.b) && io.u32(m.c);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub15>& m) {
  // Carries the result through the loop, so that after a failure no further element is touched.
  bool ok = io.flag(m.a);
  for (auto& element : m.matrix) ok = ok && io.finite_or_zero(element);
  // The last argument equals the member's default. Zero would not do there, as it lies outside
  // 5..150.
  return ok && io.finite_clamped(m.b, 5.0f, 150.0f, 50.0f);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub16>& m) {
  return io.u32(m.a) && io.checked_clamped(m.clock_hour, std::uint8_t{0}, std::uint8_t{23}) &&
         io.checked_clamped(m.clock_minute, std::uint8_t{0}, std::uint8_t{59}) && io.flag(m.b) && io.flag(m.c) &&
         io.finite_clamped(m.d, 0.0f, 1.0f, 0.0f);
}

template <class Io>
bool layout(Io& io, Operand<Io, Kind7Sub17>& m) {
  return io.u32(m.a) && fields::counted_list(io, m.records, Kind7Sub17::kRecordsMax, kRecord);
}

// Stands after the last layout so that it can see all seventeen.
constexpr auto kBody = [](auto& io, auto& body) { return layout(io, body); };

}  // namespace

std::uint8_t Kind7Message::sub_kind() const { return fields::number_of(body); }

std::optional<Kind7Message> decode_kind7_message(wire::ByteView datagram) {
  return decode_shared_message<Kind7Message>(datagram, kKind7, kBody);
}

wire::Bytes encode_kind7_message(const Kind7Message& m) {
  return encode_shared_message(m, kKind7, 64, kBody);
}

}  // namespace tovrik::tvcp
