// Friends and custom relays as the player types them.
#include "launcher/lists/friend_list.h"

#include <gtest/gtest.h>

#include "launcher/servers/builtin_relays.h"
#include "launcher/servers/custom_relays.h"

namespace tl = tovrik::launcher;

// Checks how text typed into the launcher's forms becomes stored values, and how the list of
// built-in relays is worded. Friends go through friend_from_form, which yields a record or
// nothing. Relays are appended to a list owned by the caller, and the result of add_custom_relay
// says whether anything was added.
TEST(FriendList, TheNameIsCleanedAndTheIdentifierKeptAsTyped) {
  auto f = tl::friend_from_form("  An\tna Karenina Karenina Karenina ", " 10.0.0.7:27025 ", "  met in Lobby ");
  ASSERT_TRUE(f);
  // "Anna" plus a space is 5 characters, two times "Karenina " brings it to 23, and the K is the
  // 24th.
  EXPECT_EQ(f->display_name, "Anna Karenina Karenina K");  // control character dropped, 24 kept
  EXPECT_EQ(f->player_uid, "10.0.0.7:27025");             // not classified or normalised
  EXPECT_EQ(f->notes, "met in Lobby");
  EXPECT_EQ(f->last_server, "");
  EXPECT_EQ(f->last_address, "");

  auto upper = tl::friend_from_form("Bo", "ABCDEF0123456789ABCDEF0123456789", "");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->player_uid, "ABCDEF0123456789ABCDEF0123456789");

  // A blank name alone is enough to refuse the friend, even with an identifier and notes filled
  // in.
  EXPECT_FALSE(tl::friend_from_form("  ", "abc", "n"));
  EXPECT_FALSE(tl::friend_from_form("", "", ""));
}

TEST(CustomRelays, TypedRelaysAreTrimmedAndBlanksIgnored) {
  std::vector<std::string> relays;
  EXPECT_TRUE(tl::add_custom_relay(relays, "  relay.example:27019 "));
  EXPECT_FALSE(tl::add_custom_relay(relays, "   "));
  EXPECT_FALSE(tl::add_custom_relay(relays, ""));
  EXPECT_TRUE(tl::add_custom_relay(relays, "RELAY.example:27019"));  // duplicates are kept
  EXPECT_TRUE(tl::add_custom_relay(relays, "relay.example:27019"));
  EXPECT_EQ(relays, (std::vector<std::string>{"relay.example:27019", "RELAY.example:27019",
                                              "relay.example:27019"}));
}

TEST(CustomRelays, BuiltInRelaysLineNamesTheQueriedAddresses) {
  const auto& r = tl::kBuiltinRelays;
  // The bytes C2 B7 are a middle dot in UTF-8. Labels and order are fixed here, while addresses
  // come from the table.
  EXPECT_EQ(tl::builtin_relays_line(), "Built-in relays: US-West (" + std::string(r[0].address) +
                                           ") \xC2\xB7 EU-Central (" + std::string(r[1].address) +
                                           ") \xC2\xB7 SA-East (" + std::string(r[2].address) + ")");
}
