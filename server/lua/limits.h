// The ranges of the two configured script limits. The configuration
// normalises its values into them, and the worker clamps once more before it
// builds the Lua runtime.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tovrik::lua {

inline constexpr std::uint32_t kMinInstructionLimit = 10'000;
inline constexpr std::uint32_t kMaxInstructionLimit = 10'000'000;
inline constexpr std::uint64_t kMinMemoryLimitMb = 4;
inline constexpr std::uint64_t kMaxMemoryLimitMb = 1024;

constexpr std::uint32_t clamp_instruction_limit(std::uint32_t configured) {
  return std::clamp(configured, kMinInstructionLimit, kMaxInstructionLimit);
}

constexpr std::uint64_t clamp_memory_limit_mb(std::uint64_t configured_mb) {
  return std::clamp(configured_mb, kMinMemoryLimitMb, kMaxMemoryLimitMb);
}

// The memory limit in bytes for a configured number of MiB.
constexpr std::uint64_t memory_limit_bytes_for(std::uint64_t configured_mb) {
  return clamp_memory_limit_mb(configured_mb) * 1024 * 1024;
}

}  // namespace tovrik::lua
