/*
 * Holds the reader and writer rules that need more than a line. Readers refuse bad input by
 * returning false, while several writer rules replace or cut a bad value so that encoding still
 * goes on. A text takes two calls sharing one TextSlot: the length call must come first, because
 * the text call relies on what it stored.
 */
#include "proto/fields.h"

#include <cmath>

#include "proto/text.h"

namespace tovrik::fields {

bool is_finite(float v) { return std::isfinite(v); }

bool point_ok(const Vec3& p) {
  for (float c : p)
    if (!std::isfinite(c) || std::fabs(c) >= kPointLimit) return false;
  return true;
}

float finite_clamp(float v, float lo, float hi, float fallback) {
  // Infinity also becomes the fallback, not the nearer bound: for 0..10 with fallback 5, +inf
  // gives 5 but 12 gives 10.
  if (!std::isfinite(v)) v = fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

Vec3 point_or_zero(const Vec3& p) { return point_ok(p) ? p : Vec3{0.0f, 0.0f, 0.0f}; }

bool FieldReader::flag(bool& v) {
  std::uint8_t raw = 0;
  if (!integer(raw)) return false;
  v = raw != 0;
  return true;
}

bool FieldReader::point(Vec3& v) {
  auto p = r_.read_vec3();
  if (!p || !point_ok(*p)) return false;
  v = *p;
  return true;
}

bool FieldReader::finite(float& v) {
  auto f = r_.read_f32();
  if (!f || !std::isfinite(*f)) return false;
  v = *f;
  return true;
}

bool FieldReader::finite_in(float& v, float lo, float hi) {
  // The value is stored before the range test, so v can hold an out-of-range number when this
  // returns false.
  return finite(v) && v >= lo && v <= hi;
}

bool FieldReader::quaternion(Quaternion& q) {
  // Components are stored one by one; a failure at the third leaves the first two already
  // replaced.
  for (float& c : q)
    if (!finite(c)) return false;
  return true;
}

bool FieldReader::text_len8(TextSlot& slot, const std::string& /*value*/, std::size_t limit,
                            OverLimit over) {
  std::uint8_t raw = 0;
  if (!integer(raw)) return false;
  if (raw > limit) {
    if (over == OverLimit::reject) return false;
    // With limit 23, a length byte of 40 becomes 23; text then takes 23 bytes and the next field
    // is read right after them.
    raw = static_cast<std::uint8_t>(limit);
  }
  slot.len = raw;
  return true;
}

bool FieldReader::text_len16(TextSlot& slot, const std::string& /*value*/, std::size_t limit) {
  std::uint16_t raw = 0;
  if (!integer(raw) || raw > limit) return false;
  slot.len = raw;
  return true;
}

bool FieldReader::text(const TextSlot& slot, std::string& value, std::string_view empty_default) {
  auto s = r_.read_fixed_str(slot.len);
  if (!s) return false;
  value = s->empty() ? std::string(empty_default) : std::move(*s);
  return true;
}

bool FieldReader::rest_text(std::string& value, std::size_t /*limit*/) {
  // Asking for exactly what remains cannot run past the payload; the limit matters only when
  // writing.
  value = *r_.read_fixed_str(r_.remaining());
  return true;
}

bool FieldWriter::quaternion(const Quaternion& q) {
  bool all_finite = true;
  for (float c : q) all_finite = all_finite && std::isfinite(c);
  const Quaternion out = all_finite ? q : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
  for (float c : out) w_.f32(c);
  return true;
}

bool FieldWriter::text_len8(TextSlot& slot, const std::string& value, std::size_t limit,
                            OverLimit /*over*/) {
  // The bound passed on is at most 255, the most a length byte can announce, even for a limit of
  // 300.
  slot.cut = text::cut_text_lossy(value, limit < 255 ? limit : 255);
  slot.len = slot.cut.size();
  return u8(static_cast<std::uint8_t>(slot.len));
}

bool FieldWriter::text_len16(TextSlot& slot, const std::string& value, std::size_t limit) {
  slot.cut = text::cut_text_lossy(value, limit < 65535 ? limit : 65535);
  slot.len = slot.cut.size();
  return u16(static_cast<std::uint16_t>(slot.len));
}

bool FieldWriter::text(const TextSlot& slot, const std::string& /*value*/,
                       std::string_view /*empty_default*/) {
  // Writes the cut kept in the slot, not value, so the bytes match the length already sent.
  w_.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(slot.cut.data()), slot.cut.size()));
  return true;
}

bool FieldWriter::rest_text(const std::string& value, std::size_t limit) {
  (void)w_.text(value, limit);
  return true;
}

}  // namespace tovrik::fields
