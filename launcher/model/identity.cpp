/*
 * Turns free text into a display name and a player UID. Both name functions walk the text through
 * for_each_kept_char, so the kept text and the reported length follow the same rule. A UID with
 * too few digits is replaced by a random one, different on each call, so the caller must store the
 * result to keep it.
 */
#include "launcher/model/identity.h"

#include <sodium.h>

#include "platform/sodium_init.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace {

constexpr std::size_t kMaxNameChars = 24;
constexpr std::size_t kUidDigits = 32;

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Walks the trimmed name's characters that are kept (the first 24 that are
// not control characters), handing each one's bytes to `keep`; returns how
// many there were.
template <class Keep>
std::size_t for_each_kept_char(std::string_view trimmed, Keep&& keep) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < trimmed.size() && count < kMaxNameChars;) {
    char32_t cp = 0;
    const std::size_t len = text::decode_one(trimmed, pos, cp);
    if (!is_control(cp)) {
      keep(trimmed.substr(pos, len));
      // Control characters are stepped over without using up a place: A, a tab and B give AB and a
      // count of 2.
      ++count;
    }
    pos += len;
  }
  return count;
}

}  // namespace

std::string sanitize_display_name(std::string_view name) {
  // Declared outside the block because name is pointed at this text and read until the end.
  std::string valid;
  if (!text::is_valid_utf8(name)) {
    valid = text::decode_lossy(name);
    name = valid;
  }
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return "Player";

  std::string kept;
  for_each_kept_char(trimmed, [&](std::string_view ch) { kept.append(ch); });
  return kept;
}

std::size_t display_name_kept_length(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  std::size_t end = 0;
  const std::size_t kept = for_each_kept_char(trimmed, [&](std::string_view ch) {
    end = static_cast<std::size_t>(ch.data() + ch.size() - trimmed.data());
  });
  if (kept < kMaxNameChars) return name.size();
  // Adds back the leading white space that trimming removed: two spaces before 30 ASCII letters
  // give 2 + 24 = 26.
  return static_cast<std::size_t>(trimmed.data() - name.data()) + end;
}

std::string normalize_player_uid(std::string_view uid) {
  std::string digits;
  digits.reserve(kUidDigits);
  for (const char c : uid) {
    // Other characters are skipped, not refused, so a UUID written with dashes still yields its 32
    // digits.
    if (!is_ascii_hex(c)) continue;
    digits.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    if (digits.size() == kUidDigits) return digits;
  }
  return new_hex_id();
}

std::string new_hex_id() {
  platform::init_sodium_once();
  unsigned char bits[kUidDigits / 2];
  randombytes_buf(bits, sizeof bits);
  // One byte longer than the digits, for the terminating NUL that sodium_bin2hex writes.
  char hex[kUidDigits + 1];
  sodium_bin2hex(hex, sizeof hex, bits, sizeof bits);
  return std::string(hex, kUidDigits);
}

}  // namespace tovrik::launcher
