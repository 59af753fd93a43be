// The one status message: shown for exactly five seconds from its own
// setting, and replaced at once by the next one whatever its kind.
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/app/status_message.h"

namespace tovrik::launcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StatusMessage, ExpiresAtFiveSecondsAndTheNextOneStartsItsOwnFiveSeconds) {
  const Clock::time_point t0 = Clock::now();
  std::optional<StatusMessage> slot = make_status(StatusKind::Error, "Failed to save profile: denied", t0);

  ASSERT_NE(live_status(slot, t0 + 5s - 1ns), nullptr);
  EXPECT_EQ(live_status(slot, t0 + 5s - 1ns)->kind, StatusKind::Error);

  // A new message 4.9 s later replaces the old one and lasts 5 s from then.
  slot = make_status(StatusKind::Info, "Copied friend identifier.", t0 + 4900ms);
  const StatusMessage* live = live_status(slot, t0 + 9s);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->text, "Copied friend identifier.");
  EXPECT_EQ(live->kind, StatusKind::Info);
  EXPECT_NE(live_status(slot, t0 + 9900ms - 1ns), nullptr);

  // At its expiry it is gone, and stays gone.
  EXPECT_EQ(live_status(slot, t0 + 9900ms), nullptr);
  EXPECT_FALSE(slot.has_value());
  EXPECT_EQ(live_status(slot, t0 + 9900ms - 1s), nullptr);
}

}  // namespace
}  // namespace tovrik::launcher
