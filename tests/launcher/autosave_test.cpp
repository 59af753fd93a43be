// Keeping the profile file in step with the live profile: the explicit save
// and the per-frame auto-save with its 600 ms delay, driven by a made-up
// clock against a real file.
#include "launcher/model/profile_saving.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/model/profile.h"
#include "launcher/model/profile_reader.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tovrik::launcher;
using tovrik::testing::read_file;
using tovrik::testing::TempHome;
using tovrik::testing::write_file;

namespace {

class Autosave : public ::testing::Test {
 protected:
  Autosave() {
    profile_ = load_profile(path_.string());
    saved_ = clone_profile(profile_);
  }
  // One frame at t0 + offset; true when a write is still pending.
  bool frame(std::chrono::milliseconds offset) {
    return autosave_profile_step(path_.string(), profile_, saved_, dirty_since_, t0_ + offset);
  }

  TempHome home_;
  fs::path path_ = home_.config_home() / "tovrik-online" / "tovrik_online_profile.json";
  LauncherProfile profile_, saved_;
  std::optional<MonotonicInstant> dirty_since_;
  MonotonicInstant t0_ = std::chrono::steady_clock::now();
};

TEST_F(Autosave, NothingChangedWritesNothing) {
  for (auto t : {0ms, 700ms, 5000ms}) EXPECT_FALSE(frame(t));
  EXPECT_FALSE(fs::exists(path_));  // a missing file stays missing
}

TEST_F(Autosave, ChangeUndoneWithinTheDelayWritesNothing) {
  profile_.auto_check_updates = false;
  EXPECT_TRUE(frame(0ms));
  profile_.auto_check_updates = true;
  EXPECT_FALSE(frame(300ms));
  EXPECT_FALSE(dirty_since_.has_value());
  EXPECT_FALSE(frame(900ms));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(Autosave, WritesSixHundredMillisecondsAfterTheFirstChangedFrame) {
  profile_.custom_relays.push_back("relay.example:27019");
  EXPECT_TRUE(frame(0ms));
  profile_.custom_relays.push_back("second.example:27019");  // a later edit does not restart the delay
  EXPECT_TRUE(frame(599ms));
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(frame(600ms));
  EXPECT_TRUE(profile_equal(load_profile(path_.string()), profile_));
  EXPECT_TRUE(profile_equal(saved_, profile_));
  EXPECT_FALSE(dirty_since_.has_value());
}

TEST_F(Autosave, ReorderingIsAChange) {
  profile_.friends = {{"A", "", "", "", ""}, {"B", "", "", "", ""}};
  frame(0ms);
  frame(600ms);
  std::swap(profile_.friends[0], profile_.friends[1]);
  EXPECT_TRUE(frame(700ms));
  EXPECT_FALSE(frame(1300ms));
  EXPECT_EQ(load_profile(path_.string()).friends[0].display_name, "B");
}

TEST_F(Autosave, WritesTheCleanedNameButLeavesTheTypedOne) {
  profile_.display_name = "  Bob  ";
  frame(0ms);
  EXPECT_FALSE(frame(600ms));
  EXPECT_EQ(load_profile(path_.string()).display_name, "Bob");
  EXPECT_EQ(profile_.display_name, "  Bob  ");
  const auto written = fs::last_write_time(path_);
  const std::string bytes = read_file(path_);
  EXPECT_FALSE(frame(2000ms));  // no further write until the next edit
  EXPECT_EQ(read_file(path_), bytes);
  EXPECT_EQ(fs::last_write_time(path_), written);

  // An explicit save cleans the live name too.
  ASSERT_TRUE(save_profile_now(path_.string(), profile_, saved_, dirty_since_));
  EXPECT_EQ(profile_.display_name, "Bob");
  EXPECT_TRUE(profile_equal(saved_, profile_));
}

TEST_F(Autosave, FailedWritesAreRetriedEveryFrameSilently) {
  // The profile's folder is blocked by a file until the test removes it.
  fs::create_directories(path_.parent_path().parent_path());
  write_file(path_.parent_path(), "in the way");
  const LauncherProfile before = clone_profile(saved_);

  profile_.runner_exe_path = "/games/runner.exe";
  frame(0ms);
  EXPECT_TRUE(frame(600ms));
  EXPECT_TRUE(frame(610ms));
  EXPECT_TRUE(dirty_since_.has_value());
  EXPECT_TRUE(profile_equal(saved_, before));

  // An explicit save fails the same way and changes nothing either.
  EXPECT_FALSE(save_profile_now(path_.string(), profile_, saved_, dirty_since_));
  EXPECT_TRUE(dirty_since_.has_value());
  EXPECT_TRUE(profile_equal(saved_, before));

  fs::remove(path_.parent_path());
  EXPECT_FALSE(frame(620ms));
  EXPECT_EQ(load_profile(path_.string()).runner_exe_path, "/games/runner.exe");
}

}  // namespace
