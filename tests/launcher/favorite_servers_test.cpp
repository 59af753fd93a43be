// Favourites as the Friends tab joins them: the row handed to the join
// actions, the password key and the refusal of a blank password.
#include "launcher/lists/favorite_servers.h"

#include <gtest/gtest.h>

namespace tl = tovrik::launcher;

TEST(FavoriteServers, JoinEntryCarriesTheFavouriteAndFixedValues) {
  // The values follow the member order of the struct: name, address, room code, relay, two flags
  // and the notes. Reordering those members would silently shift what this test sets.
  tl::FavoriteServer dedicated{"Night City", "10.0.0.5:27025", "", "198.51.100.10:27019", true, true,
                               "friday races"};
  // The second argument is the favourite's place in the list and ends up in the id, so 3 gives
  // "fav-3". The notes become the description.
  tl::ServerEntry e = tl::favorite_join_entry(dedicated, 3);
  EXPECT_EQ(e.id, "fav-3");
  EXPECT_EQ(e.name, "Night City");
  EXPECT_EQ(e.description, "friday races");
  EXPECT_EQ(e.address, "10.0.0.5:27025");
  EXPECT_EQ(e.room_code, "");
  EXPECT_EQ(e.relay_addr, "198.51.100.10:27019");
  EXPECT_EQ(e.region, "Favorite");
  EXPECT_EQ(e.version, "v4.3.1");
  EXPECT_TRUE(e.tags.empty());
  EXPECT_FALSE(e.ping_ms);
  EXPECT_EQ(e.players, 0);
  // The dedicated favourite gets 32 places and the lobby below gets 8.
  EXPECT_EQ(e.max_players, 32);
  EXPECT_TRUE(e.public_);
  EXPECT_TRUE(e.password_required);
  EXPECT_TRUE(e.dedicated);
  EXPECT_FALSE(e.lua_runtime);

  tl::FavoriteServer lobby{"Lobby", "", "JTS-9H2", "198.51.100.20:27019", false, false, ""};
  tl::ServerEntry l = tl::favorite_join_entry(lobby, 0);
  EXPECT_EQ(l.id, "fav-0");
  EXPECT_EQ(l.room_code, "JTS-9H2");
  EXPECT_EQ(l.max_players, 8);
  EXPECT_FALSE(l.dedicated);
  EXPECT_FALSE(l.password_required);
}

TEST(FavoriteServers, PasswordKeyIsTheAddressElseIndexAndRoomCode) {
  tl::FavoriteServer by_address{"A", "10.0.0.5:27025", "ABC-DEF", "", true, true, ""};
  tl::FavoriteServer by_room{"B", "", "ABC-DEF", "", false, true, ""};
  // The address wins even though this favourite also has a room code, and the index 4 leaves no
  // trace in the key.
  EXPECT_EQ(tl::favorite_password_key(by_address, 4), "10.0.0.5:27025");
  EXPECT_EQ(tl::favorite_password_key(by_room, 4), "fav:4:ABC-DEF");
  // Removing an earlier favourite moves a room-code favourite to another key.
  EXPECT_NE(tl::favorite_password_key(by_room, 3), tl::favorite_password_key(by_room, 4));
}

TEST(FavoriteServers, ABlankPasswordStopsOnlyAProtectedJoin) {
  tl::ServerEntry protected_entry;
  protected_entry.name = "Night City";
  protected_entry.password_required = true;
  for (const char* blank : {"", "   ", "\t"}) {
    // The three escaped bytes are an em dash in UTF-8. The space after them matters: a hex escape
    // takes in every hex digit that follows, so an "e" placed directly behind it would be
    // swallowed.
    EXPECT_EQ(tl::favorite_join_refusal(protected_entry, blank),
              "Night City requires a password \xE2\x80\x94 enter it next to Join.");
  }
  // An empty result means the join may go ahead. Spaces around a password do not make it blank.
  EXPECT_FALSE(tl::favorite_join_refusal(protected_entry, " secret "));

  tl::ServerEntry open_entry;
  open_entry.name = "Open";
  // A new entry does not require a password by default, so an empty one is no obstacle here.
  EXPECT_FALSE(tl::favorite_join_refusal(open_entry, ""));
}
