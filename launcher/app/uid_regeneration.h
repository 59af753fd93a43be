// "Regenerate" replaces the player UID, the player's identity on every
// server, with no way back. So it asks once more in place: the first click
// arms it (the button then reads as a confirmation) for a few seconds, and
// only a second click while it is armed replaces the UID.
#pragma once

#include <chrono>
#include <optional>

namespace tovrik::launcher {

class UidRegeneration {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kConfirmWindow{4};

  // True while a click would replace the UID.
  bool armed(Clock::time_point now) const { return armed_until_ && now < *armed_until_; }
  // When the confirmation runs out (none while not armed).
  std::optional<Clock::time_point> armed_until() const { return armed_until_; }

  // A click on the button: true when it confirms (the caller then replaces
  // the UID and the button is back at rest); otherwise it arms the button.
  bool click(Clock::time_point now);

 private:
  std::optional<Clock::time_point> armed_until_;
};

}  // namespace tovrik::launcher
