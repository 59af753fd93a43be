/*
 * Stores an expiry time rather than a start time: a message set at 10 s is returned until just
 * before 15 s, then the slot is emptied.
 */
#include "launcher/app/status_message.h"

#include <utility>

namespace tovrik::launcher {

StatusMessage make_status(StatusKind kind, std::string text, std::chrono::steady_clock::time_point now) {
  return StatusMessage{std::move(text), kind, now + kStatusLifetime};
}

const StatusMessage* live_status(std::optional<StatusMessage>& slot, std::chrono::steady_clock::time_point now) {
  if (slot && now >= slot->expires_at) slot.reset();
  // Points into `slot`, so the result is valid only until the slot is reset or replaced.
  return slot ? &*slot : nullptr;
}

}  // namespace tovrik::launcher
