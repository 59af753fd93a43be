/*
 * Reads byte strings as UTF-8, one sequence at a time, to validate, repair, trim, cut and split
 * them. sequence_length() is the shared decoder: validation and lossy decoding call it directly,
 * while trimming and word splitting reach it through decode_one(). A malformed position still
 * counts as at least one byte, so the forward walks move on and end. Functions that return a
 * string_view hand back a slice of the caller's bytes, which must outlive it.
 */
#include "proto/text.h"

namespace tovrik::text {
namespace {

// Length of the valid sequence starting at `p`, or 0 when the bytes there do
// not start one; `max_valid` gets the length of the longest valid prefix of a
// sequence (the maximal subpart that is replaced by one U+FFFD).
std::size_t sequence_length(const unsigned char* p, std::size_t avail, std::size_t& maximal_subpart,
                            char32_t& cp) {
  const unsigned char b0 = p[0];
  maximal_subpart = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need;
  // Only the second byte has a narrower range. After E0 and F0 it bars overlong forms, after ED
  // the surrogates (ED A0 80 would be U+D800), and after F4 anything above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    // With E2 82 at the end of the text, 82 is accepted and maximal_subpart becomes 2; then the
    // bytes run out, so the caller treats both as one fault.
    if (i >= avail) return 0;
    const unsigned char b = p[i];
    const unsigned char l = (i == 1) ? lo : 0x80;
    const unsigned char h = (i == 1) ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    maximal_subpart = i + 1;
  }
  return need;
}

}  // namespace

std::optional<Utf8Fault> find_invalid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t sub;
    char32_t cp;
    std::size_t n = sequence_length(p + i, bytes.size() - i, sub, cp);
    if (n == 0) {
      // Incomplete means more bytes could still finish the sequence: E2 82 at the very end
      // qualifies, a stray 80 there does not.
      const bool lead = p[i] >= 0xC2 && p[i] <= 0xF4;
      return Utf8Fault{i, sub, lead && i + sub == bytes.size()};
    }
    i += n;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !find_invalid_utf8(bytes).has_value(); }

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t sub;
    char32_t cp;
    std::size_t n = sequence_length(p + i, bytes.size() - i, sub, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += sub;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& cp) {
  // `pos` must be below text.size(), since the first byte is read without a check.
  std::size_t sub;
  std::size_t n = sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + pos,
                                  text.size() - pos, sub, cp);
  if (n == 0) {
    cp = 0xFFFD;
    return sub;
  }
  return n;
}

std::string_view trim(std::string_view text) {
  // Leading white space.
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    std::size_t n = decode_one(text, start, cp);
    if (!is_white_space(cp)) break;
    start += n;
  }
  // Trailing white space: walk forward, remembering where the last
  // non-white-space character ended.
  std::size_t end = start;
  // Starting `end` at `start` makes an all-white text come out empty. For " a b ", start is 1 and
  // end stops at 4, which leaves "a b".
  std::size_t i = start;
  while (i < text.size()) {
    char32_t cp;
    std::size_t n = decode_one(text, i, cp);
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return text.substr(start, end - start);
}

std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Here limit is below the size, so text[len] exists. Cutting the bytes 61 C3 A9 at 2 finds A9,
  // steps back to C3 and keeps only 61.
  std::size_t len = limit;
  // Step back over continuation bytes so no character is split.
  while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  return text.substr(0, len);
}

std::string_view cut_text(std::string_view text, std::size_t limit) {
  // Trimming first keeps leading white space from using up the limit, but the cut can leave some
  // at the end: "ab cd" cut to 3 gives "ab ".
  return cut_at_boundary(trim(text), limit);
}

std::string cut_text_lossy(std::string_view text, std::size_t limit) {
  if (is_valid_utf8(text)) return std::string(cut_text(text, limit));
  const std::string valid = decode_lossy(text);
  return std::string(cut_text(valid, limit));
}

void split_first_word(std::string_view text, std::string_view& word, std::string_view& rest) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t n = decode_one(text, i, cp);
    if (is_white_space(cp)) {
      // Text that begins with white space gives an empty word.
      word = text.substr(0, i);
      rest = trim(text.substr(i + n));
      return;
    }
    i += n;
  }
  word = text;
  rest = std::string_view{};
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tovrik::text
