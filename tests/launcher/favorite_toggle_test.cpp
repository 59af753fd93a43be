// The join panel's favourite button: matching by address or room code
// without regard to ASCII case, removal of only the first match, and the
// favourite a new entry becomes.
#include "launcher/lists/favorite_toggle.h"

#include <gtest/gtest.h>

namespace tl = tovrik::launcher;

namespace {

tl::FavoriteServer fav(std::string name, std::string address, std::string room_code) {
  tl::FavoriteServer f;
  f.name = std::move(name);
  f.address = std::move(address);
  f.room_code = std::move(room_code);
  return f;
}

tl::ServerEntry entry(std::string address, std::string room_code) {
  tl::ServerEntry e;
  e.name = "Night Shift";
  e.address = std::move(address);
  e.room_code = std::move(room_code);
  return e;
}

}  // namespace

TEST(FavoriteToggle, Matching) {
  const std::vector<tl::FavoriteServer> favorites = {
      fav("a", "", ""),
      fav("b", "Play.Example.org:27025", ""),
      fav("c", "", "QX7-K2M"),
      fav("d", "play.example.org:27025", "QX7-K2M"),
  };
  struct Case {
    std::string address, room_code;
    std::optional<std::size_t> match;
  };
  const std::vector<Case> cases = {
      {"PLAY.example.ORG:27025", "", 1},
      {"", "qx7-k2m", 2},
      {"other:1", "qx7-k2m", 2},
      {"play.example.org:27025", "QX7-K2M", 1},
      {"", "", std::nullopt},         // no key: never matches the empty favourite
      {"play.éxample.org:27025", "", std::nullopt},  // only ASCII letters fold
      {"play.example.org:2702", "QX7-K2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tl::find_matching_favorite(favorites, entry(c.address, c.room_code)), c.match)
        << c.address << "|" << c.room_code;
  }
}

TEST(FavoriteToggle, AddAndRemove) {
  std::vector<tl::FavoriteServer> favorites = {fav("first", "10.0.0.1:27025", ""),
                                               fav("second", "10.0.0.1:27025", "")};
  tl::ServerEntry e = entry("10.0.0.1:27025", "");
  EXPECT_EQ(tl::toggle_favorite(favorites, e), "Removed Night Shift from Favorites.");
  ASSERT_EQ(favorites.size(), 1u);
  EXPECT_EQ(favorites[0].name, "second");  // still matches: the button stays "Saved"
  EXPECT_TRUE(tl::find_matching_favorite(favorites, e));

  e = entry("", "AB2-CD3");
  e.relay_addr = "198.51.100.2:27019";
  e.dedicated = true;
  e.password_required = true;
  e.tags = {"freeroam", "eu"};
  EXPECT_EQ(tl::toggle_favorite(favorites, e), "Added Night Shift to Favorites.");
  ASSERT_EQ(favorites.size(), 2u);
  const auto& added = favorites.back();
  EXPECT_EQ(added.name, "Night Shift");
  EXPECT_EQ(added.address, "");
  EXPECT_EQ(added.room_code, "AB2-CD3");
  EXPECT_EQ(added.relay_addr, "198.51.100.2:27019");
  EXPECT_TRUE(added.is_dedicated);
  EXPECT_TRUE(added.password_required);
  EXPECT_EQ(added.notes, "freeroam, eu");

  // An entry with neither key appends another favourite on every click.
  tl::ServerEntry keyless = entry("", "");
  tl::toggle_favorite(favorites, keyless);
  tl::toggle_favorite(favorites, keyless);
  EXPECT_EQ(favorites.size(), 4u);
  EXPECT_EQ(favorites.back().notes, "");
}
