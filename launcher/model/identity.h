// The player's identity as servers see it: the display name other players
// read and the player UID (32 lower-case hexadecimal digits) under which
// servers keep the player's money, inventory and vehicles. Pure functions,
// callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovrik::launcher {

// The name trimmed of Unicode white space, "Player" when nothing is left,
// otherwise its first 24 characters (code points) that are not control
// characters (U+0000..U+001F, U+007F..U+009F); the kept text is not trimmed
// again, so it may be empty or end in a space. Invalid UTF-8 is first
// replaced by U+FFFD.
std::string sanitize_display_name(std::string_view name);

// How many bytes at the start of `name` sanitize_display_name reads: up to
// and including the last character it keeps (all of `name` when it keeps
// fewer than 24). Nothing after them is ever kept, so a field for the name
// takes no more. `name` is valid UTF-8.
std::size_t display_name_kept_length(std::string_view name);

// The first 32 ASCII hexadecimal digits of the text, lower-cased; when the
// text has fewer, a fresh new_hex_id() instead.
std::string normalize_player_uid(std::string_view uid);

// A fresh identifier: 128 bits from the system's secure random generator as
// 32 lower-case hexadecimal digits.
std::string new_hex_id();

}  // namespace tovrik::launcher
