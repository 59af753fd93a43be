// "Regenerate" asks once more before it replaces the player UID: a first
// click arms it for a few seconds, and only a second click within them
// confirms.
#include "launcher/app/uid_regeneration.h"

#include <gtest/gtest.h>

namespace {

using tovrik::launcher::UidRegeneration;
using namespace std::chrono_literals;

TEST(UidRegeneration, OnlyASecondClickWhileArmedConfirms) {
  const auto t0 = UidRegeneration::Clock::time_point{} + 1000s;
  UidRegeneration r;
  EXPECT_FALSE(r.armed(t0));
  EXPECT_FALSE(r.click(t0)) << "the first click only arms";
  EXPECT_TRUE(r.armed(t0 + 3s));
  EXPECT_EQ(r.armed_until(), t0 + UidRegeneration::kConfirmWindow);
  EXPECT_TRUE(r.click(t0 + 3s)) << "a second click in time confirms";
  EXPECT_FALSE(r.armed(t0 + 3s)) << "and the button is back at rest";
  EXPECT_FALSE(r.click(t0 + 3s)) << "so the next click arms again";

  // Too late: the confirmation ran out, and that click arms anew.
  const auto t1 = t0 + 3s + UidRegeneration::kConfirmWindow;
  EXPECT_FALSE(r.armed(t1));
  EXPECT_FALSE(r.click(t1));
  EXPECT_TRUE(r.armed(t1 + 1s));
}

}  // namespace
