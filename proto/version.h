#pragma once

namespace tovrik {
// The release built into both programs.
inline constexpr const char* kVersion = "4.3.1";
}  // namespace tovrik
