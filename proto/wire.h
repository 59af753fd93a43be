// Datagram framing shared by every family: magics, versions, the size ceiling,
// the little-endian reader and writer, texts, room codes and fixed point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::wire {

// Magics compared as one little-endian u32 (first character in the lowest byte).
inline constexpr std::uint32_t magic_of(const char (&m)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(m[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(m[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(m[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(m[3])) << 24;
}
inline constexpr std::uint32_t kMagicTvsa = magic_of("TVSA");
inline constexpr std::uint32_t kMagicTvcp = magic_of("TVCP");
inline constexpr std::uint32_t kMagicTvrl = magic_of("TVRL");

inline constexpr std::uint8_t kVersionTvsa = 1;
inline constexpr std::uint8_t kVersionTvcp = 3;
inline constexpr std::uint8_t kVersionTvrl = 1;

inline constexpr std::size_t kHeaderLen = 6;          // magic, version, kind
inline constexpr std::size_t kMaxDatagram = 1200;     // every datagram, both ways
inline constexpr std::size_t kReceiveBuffer = 1264;   // oversized ones arrive whole and are refused

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using RoomCode = std::array<std::uint8_t, 6>;
using Vec3 = std::array<float, 3>;  // x, y, z

// The 32 room-code characters, in order.
inline constexpr std::string_view kRoomCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// A cursor over a received datagram (or a tail of it). Every read either
// succeeds and advances, or yields nothing and leaves the position alone.
class WireReader {
 public:
  WireReader(ByteView bytes, std::size_t position = 0) : bytes_(bytes), pos_(position) {}
  // A reader bounded to the first `length` bytes (a declared payload length).
  WireReader(ByteView bytes, std::size_t length, std::size_t position)
      : bytes_(bytes.first(length < bytes.size() ? length : bytes.size())), pos_(position) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }

  std::optional<ByteView> read_bytes(std::size_t n);
  std::optional<std::uint8_t> read_u8();
  std::optional<std::uint16_t> read_u16();
  std::optional<std::uint32_t> read_u32();
  std::optional<std::uint64_t> read_u64();
  std::optional<std::int8_t> read_i8();
  std::optional<std::int16_t> read_i16();
  std::optional<float> read_f32();
  std::optional<Vec3> read_vec3();
  // n bytes as text: cut at the first zero byte, lossy UTF-8, trimmed.
  std::optional<std::string> read_fixed_str(std::size_t n);
  std::optional<RoomCode> read_room_code();

 private:
  ByteView bytes_;
  std::size_t pos_;
};

// The opening of a datagram; nothing when shorter than 6 bytes.
struct Header {
  std::uint32_t magic;
  std::uint8_t version;
  std::uint8_t kind;
};
std::optional<Header> read_header(ByteView bytes);

// True when all six bytes are room-code characters. Six zero bytes are not a
// room code; optional fields test for "none" first.
bool is_room_code(const RoomCode& code);
inline bool is_room_code_none(const RoomCode& code) {
  for (auto b : code)
    if (b != 0) return false;
  return true;
}
// "ABC-DEF": the display form, never sent.
std::string room_code_display(const RoomCode& code);

// Fixed point: a float carried as an i16 (non-finite -> 0, clamp to [lo, hi],
// scale, round half away from zero in 32-bit float arithmetic, saturate).
std::int16_t encode_fixed(float value, float lo, float hi, float scale);
inline float decode_fixed(std::int16_t raw, float scale) {
  return static_cast<float>(raw) * (1.0f / scale);
}

// Appends little-endian fields to a datagram being built.
class WireWriter {
 public:
  explicit WireWriter(std::size_t reserve = 64) { out_.reserve(reserve); }

  WireWriter& u8(std::uint8_t v) { out_.push_back(v); return *this; }
  WireWriter& u16(std::uint16_t v);
  WireWriter& u32(std::uint32_t v);
  WireWriter& u64(std::uint64_t v);
  WireWriter& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
  WireWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  WireWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  WireWriter& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  WireWriter& f32(float v);
  WireWriter& vec3(const Vec3& v) { return f32(v[0]).f32(v[1]).f32(v[2]); }
  WireWriter& bytes(ByteView b) { out_.insert(out_.end(), b.begin(), b.end()); return *this; }
  WireWriter& zeros(std::size_t n) { out_.insert(out_.end(), n, 0); return *this; }
  WireWriter& header(std::uint32_t magic, std::uint8_t version, std::uint8_t kind) {
    return u32(magic).u8(version).u8(kind);
  }
  // Texts are made valid UTF-8 (lossy) when they are not, trimmed, and cut to
  // their limit on a character boundary.
  // Length byte and text, cut to `limit` (at most 255) bytes.
  WireWriter& len_str(std::string_view text, std::size_t limit);
  // Text cut to `width`, padded with zero bytes to `width`.
  WireWriter& fixed_str(std::string_view text, std::size_t width);
  // Text bytes alone, cut to `limit`; returns how many were written (for a
  // length byte stored elsewhere).
  std::size_t text(std::string_view text, std::size_t limit);
  WireWriter& room_code(const RoomCode& code) { return bytes(ByteView(code.data(), code.size())); }

  std::size_t size() const { return out_.size(); }
  Bytes& buffer() { return out_; }
  // Overwrites a little-endian u16 already written (a length filled in later).
  void patch_u16(std::size_t offset, std::uint16_t v);
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

}  // namespace tovrik::wire
