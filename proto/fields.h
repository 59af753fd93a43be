// Field rules shared by the game-message family and client kinds 6 to 8.
//
// Each layout is written once, as a function over an "io" object that is
// either a FieldReader (decoding) or a FieldWriter (encoding):
//
//   template <class Io> bool layout(Io& io, Operand<Io, Thing>& m) {
//     return io.u32(m.a) && io.point(m.b) && io.flag(m.c);
//   }
//
// The same call names one field on the wire with its decoder rule and its
// encoder rule, so the two directions cannot disagree about offsets. Reader
// methods return false when a read runs past the payload or a check fails
// (the datagram is then rejected as a whole); writer methods never fail and
// always return true.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "proto/wire.h"

namespace tovrik::fields {

using wire::Vec3;
using Quaternion = std::array<float, 4>;  // x, y, z, w

// A point component must be finite and strictly inside this bound.
inline constexpr float kPointLimit = 100000.0f;
inline constexpr float kFloatMax = std::numeric_limits<float>::max();

bool is_finite(float v);
// Every component finite with |c| < 100000.
bool point_ok(const Vec3& p);
// Non-finite -> fallback, then clamped to lo..hi (NaN never reaches the clamp).
float finite_clamp(float v, float lo, float hi, float fallback);
// The point when point_ok, else (0, 0, 0).
Vec3 point_or_zero(const Vec3& p);

template <class T>
constexpr T clamp_int(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The message type a layout works on: mutable for the reader, const for the writer.
template <class Io, class T>
using Operand = std::conditional_t<Io::kEncoding, const T, T>;

// A text whose length field comes before the bytes (possibly with other
// fields in between): text_len() fills it, text() uses it.
struct TextSlot {
  std::size_t len = 0;
  std::string cut;  // writer: the text as it goes on the wire
};

// What a reader does with a text length above its limit.
enum class OverLimit { reject, cap };

// A paged list's position: part must be below parts.
struct Page {
  std::uint8_t part = 0;
  std::uint8_t parts = 1;
  bool operator==(const Page&) const = default;
};

// One optional tail of a tagged-tail area: a tag byte followed by body_len
// bytes read and written by `layout`.
template <class T, class Fn>
struct Tail {
  std::uint8_t tag;
  std::size_t body_len;
  T& value;
  Fn layout;
};
template <class T, class Fn>
Tail<T, Fn> tail(std::uint8_t tag, std::size_t body_len, T& value, Fn layout) {
  return Tail<T, Fn>{tag, body_len, value, layout};
}

class FieldReader {
 public:
  static constexpr bool kEncoding = false;

  explicit FieldReader(wire::WireReader reader) : r_(reader) {}
  std::size_t remaining() const { return r_.remaining(); }

  // Integers, signed ones through their unsigned forms.
  bool u8(std::uint8_t& v) { return integer(v); }
  bool u16(std::uint16_t& v) { return integer(v); }
  bool u32(std::uint32_t& v) { return integer(v); }
  bool u64(std::uint64_t& v) { return integer(v); }
  bool i8(std::int8_t& v) { return integer(v); }
  bool i16(std::int16_t& v) { return integer(v); }
  bool i32(std::int32_t& v) { return integer(v); }
  bool i64(std::int64_t& v) { return integer(v); }
  template <std::size_t N>
  bool bytes(std::array<std::uint8_t, N>& v) {
    auto b = r_.read_bytes(N);
    if (!b) return false;
    for (std::size_t i = 0; i < N; ++i) v[i] = (*b)[i];
    return true;
  }

  // Any non-zero byte is true / 1 or 0.
  bool flag(bool& v);
  // Point rule / written as stored.
  bool point(Vec3& v);
  bool point(float& x, float& y, float& z) {
    Vec3 v{};
    if (!point(v)) return false;
    x = v[0], y = v[1], z = v[2];
    return true;
  }
  // Point rule / all-or-zero.
  bool point_or_zero(Vec3& v) { return point(v); }
  // Must not be 0 / as stored.
  bool id(std::uint32_t& v) { return integer(v) && v != 0; }
  bool id(std::uint64_t& v) { return integer(v) && v != 0; }
  // Finite / as stored.
  bool finite(float& v);
  // Finite / a non-finite value written as 0.
  bool finite_or_zero(float& v) { return finite(v); }
  // Finite and lo <= v <= hi / as stored.
  bool finite_in(float& v, float lo, float hi);
  // Finite and lo <= v <= hi / non-finite -> fallback, then clamped.
  bool finite_clamped(float& v, float lo, float hi, float /*fallback*/) { return finite_in(v, lo, hi); }
  // Four finite components / written when all are finite, else (0, 0, 0, 1).
  bool quaternion(Quaternion& q);

  // Clamped on both sides.
  template <class T>
  bool clamped(T& v, T lo, T hi) {
    if (!integer(v)) return false;
    v = clamp_int(v, lo, hi);
    return true;
  }
  template <class T>
  bool at_most(T& v, T hi) { return clamped(v, T{0}, hi); }
  // Must lie in lo..hi / clamped to lo..hi.
  template <class T>
  bool checked_clamped(T& v, T lo, T hi) { return integer(v) && v >= lo && v <= hi; }
  // 255 (unset) or 0..hi / 128..255 -> 255, hi+1..127 -> hi.
  bool or_unset(std::uint8_t& v, std::uint8_t hi) { return integer(v) && (v == 255 || v <= hi); }
  // Low six bits kept / low six bits written.
  bool low6(std::uint8_t& v) {
    if (!integer(v)) return false;
    v &= 0x3F;
    return true;
  }
  // lo..hi stay, anything else becomes 0 / as stored.
  bool known_or_zero(std::uint8_t& v, std::uint8_t lo, std::uint8_t hi) {
    if (!integer(v)) return false;
    if (v < lo || v > hi) v = 0;
    return true;
  }
  // Skipped / written as zero bytes.
  bool reserved(std::size_t n) { return r_.read_bytes(n).has_value(); }
  // A decoder-only condition on fields already read.
  bool check(bool condition) { return condition; }

  // A list count byte: above `limit` rejects / the stored size, at most `limit`.
  template <class C>
  bool count(std::size_t& n, const C& /*list*/, std::size_t limit) {
    std::uint8_t raw = 0;
    if (!integer(raw) || raw > limit) return false;
    n = raw;
    return true;
  }
  // n list entries, each through `entry(io, item)`.
  template <class C, class Fn>
  bool list(C& items, std::size_t n, Fn entry) {
    items.clear();
    items.resize(n);
    for (auto& item : items)
      if (!entry(*this, item)) return false;
    return true;
  }
  // Page position: part < parts / parts 0 written as 1.
  bool page(Page& p) { return integer(p.part) && integer(p.parts) && p.part < p.parts; }

  // Text length fields (u8 or u16) and the text they announce.
  bool text_len8(TextSlot& slot, const std::string& value, std::size_t limit,
                 OverLimit over = OverLimit::reject);
  bool text_len16(TextSlot& slot, const std::string& value, std::size_t limit);
  // The announced bytes as text; an empty text becomes `empty_default`.
  bool text(const TextSlot& slot, std::string& value, std::string_view empty_default = {});
  // All payload bytes that are left, as text / cut to `limit`.
  bool rest_text(std::string& value, std::size_t limit);

  // A trailing field: read when enough bytes remain, else 0 / written only
  // when not 0.
  template <class T>
  bool optional_tail(T& v) {
    v = 0;
    if (remaining() >= sizeof(T)) (void)integer(v);
    return true;
  }

  // Tagged tails: while payload bytes remain, a tag byte picks a tail. An
  // unknown tag, or a tail whose body is cut short, ends the area and the
  // datagram stays valid. Tails may come in any order and repeat; a later
  // one replaces an earlier one. Writer: each tail in argument order, unless
  // it encodes exactly as its default-constructed value.
  template <class... Tails>
  bool tagged_tails(Tails... tails) {
    while (remaining() > 0) {
      std::uint8_t tag = 0;
      (void)integer(tag);
      bool read = false;
      ((tails.tag == tag && remaining() >= tails.body_len ? (read = read_tail(tails)) : false), ...);
      if (!read) break;
    }
    return true;
  }

 private:
  template <class T>
  bool integer(T& v) {
    using U = std::make_unsigned_t<T>;
    auto b = r_.read_bytes(sizeof(T));
    if (!b) return false;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(static_cast<U>((*b)[i]) << (8 * i)));
    v = static_cast<T>(u);
    return true;
  }
  template <class Tl>
  bool read_tail(Tl& t) {
    std::remove_cvref_t<decltype(t.value)> fresh{};
    if (!t.layout(*this, fresh)) return false;
    t.value = fresh;
    return true;
  }

  wire::WireReader r_;
};

class FieldWriter {
 public:
  static constexpr bool kEncoding = true;

  explicit FieldWriter(wire::WireWriter& w) : w_(w) {}

  bool u8(const std::uint8_t& v) { w_.u8(v); return true; }
  bool u16(const std::uint16_t& v) { w_.u16(v); return true; }
  bool u32(const std::uint32_t& v) { w_.u32(v); return true; }
  bool u64(const std::uint64_t& v) { w_.u64(v); return true; }
  bool i8(const std::int8_t& v) { w_.i8(v); return true; }
  bool i16(const std::int16_t& v) { w_.i16(v); return true; }
  bool i32(const std::int32_t& v) { w_.i32(v); return true; }
  bool i64(const std::int64_t& v) { w_.i64(v); return true; }
  template <std::size_t N>
  bool bytes(const std::array<std::uint8_t, N>& v) {
    w_.bytes(wire::ByteView(v.data(), N));
    return true;
  }

  bool flag(const bool& v) { w_.u8(v ? 1 : 0); return true; }
  bool point(const Vec3& v) { w_.vec3(v); return true; }
  bool point(const float& x, const float& y, const float& z) { return point(Vec3{x, y, z}); }
  bool point_or_zero(const Vec3& v) { w_.vec3(fields::point_or_zero(v)); return true; }
  bool id(const std::uint32_t& v) { return u32(v); }
  bool id(const std::uint64_t& v) { return u64(v); }
  bool finite(const float& v) { w_.f32(v); return true; }
  bool finite_or_zero(const float& v) { w_.f32(is_finite(v) ? v : 0.0f); return true; }
  bool finite_in(const float& v, float /*lo*/, float /*hi*/) { return finite(v); }
  bool finite_clamped(const float& v, float lo, float hi, float fallback) {
    w_.f32(finite_clamp(v, lo, hi, fallback));
    return true;
  }
  bool quaternion(const Quaternion& q);

  template <class T>
  bool clamped(const T& v, T lo, T hi) { return put(clamp_int(v, lo, hi)); }
  template <class T>
  bool at_most(const T& v, T hi) { return clamped(v, T{0}, hi); }
  template <class T>
  bool checked_clamped(const T& v, T lo, T hi) { return clamped(v, lo, hi); }
  bool or_unset(const std::uint8_t& v, std::uint8_t hi) {
    return u8(v >= 128 ? std::uint8_t{255} : (v > hi ? hi : v));
  }
  bool low6(const std::uint8_t& v) { return u8(static_cast<std::uint8_t>(v & 0x3F)); }
  bool known_or_zero(const std::uint8_t& v, std::uint8_t /*lo*/, std::uint8_t /*hi*/) { return u8(v); }
  bool reserved(std::size_t n) { w_.zeros(n); return true; }
  bool check(bool /*condition*/) { return true; }

  template <class C>
  bool count(std::size_t& n, const C& list, std::size_t limit) {
    n = list.size() < limit ? list.size() : limit;
    return u8(static_cast<std::uint8_t>(n));
  }
  template <class C, class Fn>
  bool list(const C& items, std::size_t n, Fn entry) {
    for (std::size_t i = 0; i < n && i < items.size(); ++i) entry(*this, items[i]);
    return true;
  }
  bool page(const Page& p) { return u8(p.part) && u8(p.parts == 0 ? std::uint8_t{1} : p.parts); }

  bool text_len8(TextSlot& slot, const std::string& value, std::size_t limit,
                 OverLimit over = OverLimit::reject);
  bool text_len16(TextSlot& slot, const std::string& value, std::size_t limit);
  bool text(const TextSlot& slot, const std::string& value, std::string_view empty_default = {});
  bool rest_text(const std::string& value, std::size_t limit);

  template <class T>
  bool optional_tail(const T& v) {
    if (v != 0) put(v);
    return true;
  }

  template <class... Tails>
  bool tagged_tails(Tails... tails) {
    (write_tail(tails), ...);
    return true;
  }

 private:
  template <class T>
  bool put(T v) {
    if constexpr (sizeof(T) == 1) w_.u8(static_cast<std::uint8_t>(v));
    else if constexpr (sizeof(T) == 2) w_.u16(static_cast<std::uint16_t>(v));
    else if constexpr (sizeof(T) == 4) w_.u32(static_cast<std::uint32_t>(v));
    else w_.u64(static_cast<std::uint64_t>(v));
    return true;
  }
  template <class Tl>
  void write_tail(Tl& t) {
    wire::WireWriter body(t.body_len);
    FieldWriter body_io(body);
    t.layout(body_io, t.value);
    wire::WireWriter plain(t.body_len);
    FieldWriter plain_io(plain);
    const std::remove_cvref_t<decltype(t.value)> defaults{};
    t.layout(plain_io, defaults);
    if (body.buffer() == plain.buffer()) return;
    w_.u8(t.tag);
    w_.bytes(body.buffer());
  }

  wire::WireWriter& w_;
};

// A count byte, one reserved byte, then the entries.
template <class Io, class C, class Fn>
bool counted_list(Io& io, C& items, std::size_t limit, Fn entry) {
  std::size_t n = 0;
  return io.count(n, items, limit) && io.reserved(1) && io.list(items, n, entry);
}

// A paged list: part, parts, then a counted list.
template <class Io, class P, class C, class Fn>
bool paged_list(Io& io, P& page, C& items, std::size_t limit, Fn entry) {
  return io.page(page) && counted_list(io, items, limit, entry);
}

// The number an alternative carries on the wire (inner kind or sub-kind).
template <class Variant>
std::uint8_t number_of(const Variant& v) {
  return std::visit([](const auto& alt) { return std::remove_cvref_t<decltype(alt)>::kNumber; }, v);
}

// Makes `out` hold the alternative whose kNumber is `number` and passes it to
// `read`; false when no alternative has that number or `read` fails.
template <class Variant, class Fn>
bool read_alternative(std::uint8_t number, Variant& out, Fn&& read) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    ((std::variant_alternative_t<I, Variant>::kNumber == number ? (ok = read(out.template emplace<I>())) : false),
     ...);
    return ok;
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace tovrik::fields
