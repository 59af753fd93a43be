// The window's clicks as plain calls on the launcher state, with no window:
// what each leaves in the state, in the profile file and on the relay
// channel. (The same clicks through the real window: launcher_tabs_test.)
#include "launcher/app/actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/app.h"
#include "launcher/model/profile_reader.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/temp_home.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;

namespace {

using namespace std::chrono_literals;

// A launcher state built as capture mode builds it (nothing is sent to any
// relay), then made an ordinary one whose relay requests land on a channel
// the test holds.
class LauncherActions : public ::testing::Test {
 protected:
  LauncherActions() {
    app_ = std::make_unique<tl::LauncherApp>((home_.root() / "unused.png").string());
    app_->capture.capture_path.reset();
    auto [requests, received] = tovrik::make_channel<tl::RelayList>();
    app_->workers.master_requests = std::move(requests);
    relay_requests_ = std::move(received);
  }

  tl::LauncherApp& app() { return *app_; }
  // The profile as the file now holds it.
  tl::LauncherProfile saved() { return tl::load_profile_file(app_->model.profile_path).profile; }
  std::string status() const { return app_->model.status_message ? app_->model.status_message->text : ""; }

  tt::TempHome home_;
  std::unique_ptr<tl::LauncherApp> app_;
  tovrik::Receiver<tl::RelayList> relay_requests_;
};

TEST_F(LauncherActions, FormsAddToTheListsSaveAndClearOnlyWhenTheyAdd) {
  tl::FriendsView& friends = app().friends_view;
  friends.friend_id_input = "kept while the name is blank";
  tl::add_friend(app());
  EXPECT_TRUE(app().model.profile.friends.empty());
  EXPECT_EQ(friends.friend_id_input, "kept while the name is blank");

  friends.friend_name_input = "  Mira ";
  friends.friend_id_input = "203.0.113.9:27025";
  friends.friend_note_input = "Tuesdays";
  tl::add_friend(app());
  ASSERT_EQ(saved().friends.size(), 1u);
  EXPECT_EQ(saved().friends[0].display_name, "Mira");
  EXPECT_EQ(friends.friend_name_input + friends.friend_id_input + friends.friend_note_input, "");
  EXPECT_EQ(status(), "Saved profile & settings.");

  tl::CharactersView& form = app().characters_view;
  form.new_character_model_hash = "0x1234";
  const std::size_t presets = app().model.profile.characters.size();
  tl::create_character(app());
  EXPECT_EQ(status(), "Enter a character name.");
  EXPECT_EQ(form.new_character_model_hash, "0x1234");
  EXPECT_EQ(app().model.profile.characters.size(), presets);

  form.new_character_name = "Street Racer";
  tl::create_character(app());
  const tl::LauncherProfile file = saved();
  ASSERT_EQ(file.characters.size(), presets + 1);
  EXPECT_EQ(file.characters.back().name, "Street Racer");
  EXPECT_EQ(file.selected_character_id, file.characters.back().id);
  EXPECT_EQ(form.new_character_name + form.new_character_model_hash, "");

  // Removals by index: one past the end changes nothing.
  tl::remove_friend(app(), 1);
  EXPECT_EQ(saved().friends.size(), 1u);
  tl::remove_friend(app(), 0);
  EXPECT_TRUE(saved().friends.empty());
}

TEST_F(LauncherActions, AddedRelayIsSavedAndAskedAtOnce) {
  app().settings_view.new_relay_input = "   ";
  tl::add_custom_relay(app());
  EXPECT_FALSE(relay_requests_.try_recv()) << "a blank relay asks nothing";

  app().settings_view.new_relay_input = " 127.0.0.1:27119 ";
  tl::add_custom_relay(app());
  EXPECT_EQ(saved().custom_relays, std::vector<std::string>{"127.0.0.1:27119"});
  EXPECT_EQ(app().settings_view.new_relay_input, "");
  auto request = relay_requests_.try_recv();
  ASSERT_TRUE(request);
  ASSERT_FALSE(request->empty());
  EXPECT_EQ(request->back().name, "Custom 1");
  EXPECT_TRUE(app().workers.master_query_in_flight);
}

TEST_F(LauncherActions, FavouriteToggleAndUidRegenerationTakeTheirSecondClick) {
  tl::ServerEntry entry;
  entry.id = "ded:1";
  entry.name = "Night Shift";
  entry.address = "127.0.0.1:27025";
  tl::toggle_favorite(app(), entry);
  EXPECT_EQ(status(), "Added Night Shift to Favorites.");
  EXPECT_EQ(saved().favorite_servers.size(), 1u);
  tl::toggle_favorite(app(), entry);
  EXPECT_EQ(status(), "Removed Night Shift from Favorites.");
  EXPECT_TRUE(saved().favorite_servers.empty());

  const std::string uid = app().model.profile.player_uid;
  const auto now = std::chrono::steady_clock::now();
  tl::new_player_uid(app(), now);
  EXPECT_EQ(saved().player_uid, uid) << "the first click only arms";
  tl::new_player_uid(app(), now + tl::UidRegeneration::kConfirmWindow + 1ms);
  EXPECT_EQ(saved().player_uid, uid) << "too late: it arms again";
  tl::new_player_uid(app(), now + tl::UidRegeneration::kConfirmWindow + 2s);
  EXPECT_NE(saved().player_uid, uid);
  EXPECT_EQ(saved().player_uid, app().model.profile.player_uid);
}

// A save that replaced the host password's key file and then failed shows
// the failure and what the new key cost: no later save would tell it.
TEST_F(LauncherActions, AFailedSaveStillTellsOfAReplacedKeyFile) {
  const auto key = home_.data_home() / "tovrik-online" / "host-password.key";
  std::filesystem::create_directories(key.parent_path());
  tt::write_file(key, "");  // unusable: replaced by the save
  tt::write_file(home_.root() / "in-the-way", "a file where the profile's folder belongs");
  app().model.profile_path = (home_.root() / "in-the-way" / "tovrik_online_profile.json").string();
  app().model.profile.host_config.password = "secret";
  tl::save_profile(app(), /*quiet=*/false);
  EXPECT_EQ(status().rfind("Failed to save profile: ", 0), 0u) << status();
  EXPECT_NE(status().find(". The host password key could not be used ("), std::string::npos) << status();
  EXPECT_NE(status().find("must be typed again."), std::string::npos) << status();
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
}

}  // namespace
