// How much each text field of the window takes. Typing or pasting past a
// bound does nothing. Together they keep a profile of any sane size far below
// the 16 MiB its reader takes, and the server.toml made from the host
// settings far below the 1 MiB the server reads.
#pragma once

#include <cstddef>

namespace tovrik::launcher {

// Names, identifiers, addresses, tags, model hashes, passwords.
inline constexpr std::size_t kMaxShortFieldBytes = 256;
// Notes, the server's description.
inline constexpr std::size_t kMaxNoteFieldBytes = 1024;
// File paths (the system's own path limit), launch arguments, the admins list.
inline constexpr std::size_t kMaxPathFieldBytes = 4096;

}  // namespace tovrik::launcher
