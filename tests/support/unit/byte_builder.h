// Hand-built datagrams for golden tests: little-endian fields appended one by
// one in wire order, independent of the protocol library's own writer. Suits
// layouts made of counted lists and texts; golden.h places fields at fixed
// offsets instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovrik::testing {

// Appends and overwrites return the builder itself, so one expression can build a whole datagram.
// Calling size() between appends gives the offset that a later set_ call needs.
class ByteBuilder {
 public:
  ByteBuilder& u8(unsigned v) { b_.push_back(static_cast<std::uint8_t>(v)); return *this; }
  // Bits above the low 16 are dropped: u16(0x12345) appends 45 23.
  ByteBuilder& u16(unsigned v) { return le(v, 2); }
  ByteBuilder& u32(std::uint32_t v) { return le(v, 4); }
  ByteBuilder& u64(std::uint64_t v) { return le(v, 8); }
  // The cast keeps the two's complement byte, so i8(-1) appends FF.
  ByteBuilder& i8(int v) { return u8(static_cast<std::uint8_t>(v)); }
  ByteBuilder& i16(int v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteBuilder& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  ByteBuilder& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  // Copies the float's bit pattern, not its value: f32(1.0f) has bits 0x3F800000 and appends 00 00
  // 80 3F.
  ByteBuilder& f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  ByteBuilder& point(float x, float y, float z) { return f32(x).f32(y).f32(z); }
  // Adds no length byte and no terminator; a layout that has one needs its own call.
  ByteBuilder& str(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  ByteBuilder& zeros(std::size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  ByteBuilder& magic_tvcp(unsigned kind) { return str("TVCP").u8(3).u8(kind); }

  // Overwrites bytes already written.
  ByteBuilder& set_u8(std::size_t offset, unsigned v) {
    // at() throws std::out_of_range past the end, so an overwrite never grows the datagram.
    b_.at(offset) = static_cast<std::uint8_t>(v);
    return *this;
  }
  ByteBuilder& set_u16(std::size_t offset, unsigned v) {
    b_.at(offset) = static_cast<std::uint8_t>(v);
    b_.at(offset + 1) = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  ByteBuilder& set_f32(std::size_t offset, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) b_.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * i));
    return *this;
  }
  ByteBuilder& truncate(std::size_t n) { b_.resize(n); return *this; }

  std::size_t size() const { return b_.size(); }
  // Refers to the builder's own storage and must not outlive it; the conversion below copies.
  const std::vector<std::uint8_t>& bytes() const { return b_; }
  operator std::vector<std::uint8_t>() const { return b_; }

 private:
  // Lowest byte first: le(0x1234, 2) appends 34 12. n must not exceed 8, the width of v.
  ByteBuilder& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> b_;
};

}  // namespace tovrik::testing
