// The profile auto-save as a player meets it: typing in a field writes the
// profile 600 ms after the first change (not before, and not again without
// a further change).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(LauncherAutosave, AnEditIsWrittenSixHundredMillisecondsAfterTheFirstChange) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  const std::string before = R"({"display_name": "Player"})";
  LauncherWindow window({.profile_json = before});
  ASSERT_TRUE(window.click("Profile"));
  ASSERT_TRUE(window.click("display_name"));
  window.press_key("End");
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(read_file(window.profile_path()), before) << "nothing is written before a change";

  const Clock::time_point typed = Clock::now();
  window.type_text("X");
  std::optional<Clock::duration> written_after;
  window.wait_for([&] {
    if (read_file(window.profile_path()) == before) return false;
    written_after = Clock::now() - typed;
    return true;
  }, 5s);
  ASSERT_TRUE(written_after) << "the change was never written";
  EXPECT_GE(*written_after, 600ms);
  EXPECT_LE(*written_after, 2000ms);
  std::string saved = read_file(window.profile_path());
  EXPECT_NE(saved.find("\"display_name\": \"PlayerX\""), std::string::npos) << saved;

  // No further write follows without a further change.
  auto stamp = fs::last_write_time(window.profile_path());
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(fs::last_write_time(window.profile_path()), stamp);
  EXPECT_EQ(read_file(window.profile_path()), saved);
}

}  // namespace
}  // namespace tovrik::testing
