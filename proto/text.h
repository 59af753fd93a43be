// UTF-8 texts: validation, lossy decoding, Unicode white-space trimming and
// cutting at a character boundary. Every "trimmed" text in the system uses trim().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrik::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Where well-formed UTF-8 first breaks: the byte offset, the length of the
// maximal invalid subpart there, and whether it is a sequence cut short by
// the end of the bytes.
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool incomplete = false;
};
// The first fault, or none for well-formed UTF-8.
std::optional<Utf8Fault> find_invalid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// Removes Unicode white space at both ends. The input must be valid UTF-8.
std::string_view trim(std::string_view text);

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit);

// Trim, then cut to at most `limit` bytes on a character boundary. The input
// must be valid UTF-8.
std::string_view cut_text(std::string_view text, std::size_t limit);

// cut_text for a text of unknown origin: invalid UTF-8 is first replaced
// (lossy decoding), so the result is always valid.
std::string cut_text_lossy(std::string_view text, std::size_t limit);

// Decodes one code point of valid UTF-8 at `pos`; returns its byte length
// (1 for an invalid byte, which decodes as U+FFFD).
std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& cp);

// Splits off the first white-space-separated word: `word` gets the text before
// the first white-space character, `rest` the text after it, trimmed.
void split_first_word(std::string_view text, std::string_view& word, std::string_view& rest);

// ASCII lower-casing: A-Z become a-z, every other byte stays as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// Equal length and equal bytes after folding A-Z to a-z; every other byte,
// non-ASCII text included, must match exactly.
bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace tovrik::text
