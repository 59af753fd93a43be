// The launcher's one status message: a short text shown for five seconds in
// a framed box over the bottom-right corner of the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tovrik::launcher {

enum class StatusKind : std::uint8_t {
  Info = 0,     // neutral notices (accent border)
  Success = 1,  // completed saves, a started server (green border)
  Error = 2,    // every failure shown to the player (red border)
};

inline constexpr std::chrono::seconds kStatusLifetime{5};

struct StatusMessage {
  std::string text;
  StatusKind kind = StatusKind::Info;
  std::chrono::steady_clock::time_point expires_at;
};

}  // namespace tovrik::launcher
