// The server password digest that join requests carry.
//
// The in-game module digests the password its player typed and sends the
// result in its join request; the server digests its configured password the
// same way and compares the two. The two constants below are therefore a
// contract with the in-game module: the module must use exactly these values,
// and changing either one locks out every client built with the old ones.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrik {

// Offset basis of the FNV-1a pass (our own, not the standard FNV basis).
inline constexpr std::uint64_t kPasswordDigestOffsetBasis = 0x7A3C5E91B4D2086FULL;
// XORed into the FNV-1a result before the splitmix64 finaliser.
inline constexpr std::uint64_t kPasswordDigestMixConstant = 0xC13FA9A902A6328FULL;

// Passwords are digested over at most this many bytes (cut on a character boundary).
inline constexpr std::size_t kPasswordDigestMaxBytes = 24;

// The digest of a configured or typed password; 0 means "no password" and is
// returned only for a password that is empty after trimming white space.
// A password that reads as a room code (six room-code characters, any letter
// case, spaces, tabs, line breaks and hyphens ignored) is digested as the six
// capitals, so "abc-def" and "ABCDEF" give the same digest.
std::uint64_t compute_password_digest(std::string_view password);

}  // namespace tovrik
