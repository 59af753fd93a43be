// The launcher's one status message: a short text shown for five seconds in
// a framed box over the bottom-right corner of the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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

// The message set at `now`: shown until exactly five seconds later.
StatusMessage make_status(StatusKind kind, std::string text, std::chrono::steady_clock::time_point now);

// The message to draw at `now`; an expired one (at or after its expiry) is
// dropped from `slot` first.
const StatusMessage* live_status(std::optional<StatusMessage>& slot, std::chrono::steady_clock::time_point now);

}  // namespace tovrik::launcher
