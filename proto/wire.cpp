/*
 * Turns datagram bytes into typed values and back, low byte first. On the reading side every
 * access ends in read_bytes, which checks the bounds and moves the cursor, so the typed readers
 * only assemble or reinterpret what it hands them. On the writing side, fields are appended to one
 * growing buffer in call order, and patch_u16 goes back to fill in a length once it is known. Text
 * passes through the lossy UTF-8 helpers in both directions.
 */
#include "proto/wire.h"

#include <cmath>
#include <cstring>

#include "proto/text.h"

namespace tovrik::wire {

std::optional<ByteView> WireReader::read_bytes(std::size_t n) {
  // Comparing with remaining() instead of adding n to pos_ keeps a huge n from wrapping round. The
  // view returned points into the datagram, so it must not outlive those bytes.
  if (remaining() < n) return std::nullopt;
  ByteView out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

namespace {
template <class T>
std::optional<T> read_le(WireReader& r) {
  auto b = r.read_bytes(sizeof(T));
  if (!b) return std::nullopt;
  T v = 0;
  // Bytes 34 12 (hex) give 0x0034 | 0x1200 = 0x1234. The inner cast widens the byte first, since a
  // u64 needs shifts of up to 56 bits.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>((*b)[i]) << (8 * i));
  return v;
}
}  // namespace

std::optional<std::uint8_t> WireReader::read_u8() { return read_le<std::uint8_t>(*this); }
std::optional<std::uint16_t> WireReader::read_u16() { return read_le<std::uint16_t>(*this); }
std::optional<std::uint32_t> WireReader::read_u32() { return read_le<std::uint32_t>(*this); }
std::optional<std::uint64_t> WireReader::read_u64() { return read_le<std::uint64_t>(*this); }

std::optional<std::int8_t> WireReader::read_i8() {
  auto v = read_u8();
  if (!v) return std::nullopt;
  return static_cast<std::int8_t>(*v);
}
std::optional<std::int16_t> WireReader::read_i16() {
  auto v = read_u16();
  if (!v) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

std::optional<float> WireReader::read_f32() {
  auto v = read_u32();
  if (!v) return std::nullopt;
  float f;
  std::uint32_t bits = *v;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::optional<Vec3> WireReader::read_vec3() {
  // Testing all 12 bytes first makes the three dereferences valid and keeps a short input from
  // being partly consumed. The braces guarantee left-to-right reads.
  if (remaining() < 12) return std::nullopt;
  return Vec3{*read_f32(), *read_f32(), *read_f32()};
}

std::optional<std::string> WireReader::read_fixed_str(std::size_t n) {
  auto b = read_bytes(n);
  if (!b) return std::nullopt;
  std::string_view raw(reinterpret_cast<const char*>(b->data()), b->size());
  // The cursor has already passed all n bytes, so the next field stays aligned however short the
  // text is.
  if (auto zero = raw.find('\0'); zero != std::string_view::npos) raw = raw.substr(0, zero);
  std::string decoded = text::decode_lossy(raw);
  return std::string(text::trim(decoded));
}


std::optional<RoomCode> WireReader::read_room_code() {
  auto b = read_bytes(6);
  if (!b) return std::nullopt;
  RoomCode code;
  std::memcpy(code.data(), b->data(), 6);
  return code;
}

std::optional<Header> read_header(ByteView bytes) {
  WireReader r(bytes);
  auto magic = r.read_u32();
  auto version = r.read_u8();
  auto kind = r.read_u8();
  // All three need testing: with 3 bytes, the u32 read fails without moving and both u8 reads
  // still succeed. Magic and version values are left for the caller to compare.
  if (!magic || !version || !kind) return std::nullopt;
  return Header{*magic, *version, *kind};
}

bool is_room_code(const RoomCode& code) {
  for (auto b : code) {
    if (kRoomCodeAlphabet.find(static_cast<char>(b)) == std::string_view::npos || b == 0) return false;
  }
  return true;
}

std::string room_code_display(const RoomCode& code) {
  std::string out(reinterpret_cast<const char*>(code.data()), 3);
  out += '-';
  out.append(reinterpret_cast<const char*>(code.data()) + 3, 3);
  return out;
}

std::int16_t encode_fixed(float value, float lo, float hi, float scale) {
  if (!std::isfinite(value)) return 0;
  float v = value < lo ? lo : (value > hi ? hi : value);
  float scaled = v * scale;
  // With scale 2, 1.25 becomes 2.5, then 3.0, and gives 3; -1.25 gives -3. The limits are tested
  // before the cast because converting an out-of-range float to an integer is undefined.
  scaled = scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f;
  float t = std::trunc(scaled);
  if (t >= 32767.0f) return 32767;
  if (t <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(t);
}

WireWriter& WireWriter::u16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
WireWriter& WireWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
WireWriter& WireWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
WireWriter& WireWriter::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return u32(bits);
}

WireWriter& WireWriter::len_str(std::string_view s, std::size_t limit) {
  // The length must fit the single byte written ahead of the text.
  if (limit > 255) limit = 255;
  const std::string cut = text::cut_text_lossy(s, limit);
  u8(static_cast<std::uint8_t>(cut.size()));
  out_.insert(out_.end(), cut.begin(), cut.end());
  return *this;
}

WireWriter& WireWriter::fixed_str(std::string_view s, std::size_t width) {
  // The text is appended before the padding is: "abc" in a width of 8 gives 3 bytes, then 5 zeros.
  // Text that fills the width has no terminating zero.
  return zeros(width - text(s, width));
}

std::size_t WireWriter::text(std::string_view s, std::size_t limit) {
  const std::string cut = text::cut_text_lossy(s, limit);
  out_.insert(out_.end(), cut.begin(), cut.end());
  return cut.size();
}

// Both bytes at offset must already have been written; the indexing is unchecked.
void WireWriter::patch_u16(std::size_t offset, std::uint16_t v) {
  out_[offset] = static_cast<std::uint8_t>(v);
  out_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace tovrik::wire
