/*
 * Confirms on a second click before the deadline; a click at or after it arms afresh.
 */
#include "launcher/app/uid_regeneration.h"

namespace tovrik::launcher {

bool UidRegeneration::click(Clock::time_point now) {
  if (armed(now)) {
    armed_until_.reset();
    return true;
  }
  armed_until_ = now + kConfirmWindow;
  return false;
}

}  // namespace tovrik::launcher
