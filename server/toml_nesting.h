// A bound on how deeply a TOML document nests, checked before the TOML reader
// sees the text: the reader builds and tears down nested tables and arrays
// recursively, so a document nested some ten thousand levels deep would end
// the process with a stack overflow instead of an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tovrik {

// The deepest nesting server.toml and resource.toml may have, and what a
// deeper document is refused with (its position follows).
inline constexpr int kMaxTomlNesting = 64;
inline constexpr std::string_view kTomlTooDeep = "tables and arrays nested more than 64 levels deep";

// Where a document first goes deeper than allowed (1-based, columns in bytes).
struct TomlPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Levels are the nodes the reader builds from the root to a value: every
// part of a table header ("[a.b.c]" and "[[a.b.c]]" are three), every part
// of a dotted key (added to the levels of its table, inline tables
// included), and one more for the elements of every array. The first place
// beyond `max_levels`, or none. Texts inside strings and comments do not
// count; a malformed document is scanned as far as it can be and left to the
// reader to refuse.
std::optional<TomlPosition> find_toml_nesting_beyond(std::string_view text, int max_levels = kMaxTomlNesting);

}  // namespace tovrik
