// What the direct-connect box makes of typed text: addresses (with the
// default port added where none is usable), room codes in display form, the
// password that goes with them, and the entry they join through.
#include "launcher/servers/direct_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tl = tovrik::launcher;

namespace {

// One row of the parse table. The kind says which alternative of the result must be present and so
// how value is read; a Rejected row leaves join_password unused.
struct Case {
  const char* typed;
  const char* password;
  enum { Room, Address, Rejected } kind;
  const char* value;          // code, address or message
  const char* join_password;  // for Room and Address
};

}  // namespace

TEST(DirectTarget, ParseTable) {
  const std::vector<Case> cases = {
      {"", "pw", Case::Rejected, "Enter an IP:Port or 6-character room code.", ""},
      {" \t\n ", "", Case::Rejected, "Enter an IP:Port or 6-character room code.", ""},
      // IPv4
      {"203.0.113.7", " pw ", Case::Address, "203.0.113.7:27025", "pw"},
      {" 203.0.113.7:27030 ", "", Case::Address, "203.0.113.7:27030", ""},
      {"203.0.113.7:+080", "", Case::Address, "203.0.113.7:+080", ""},
      {"203.0.113.7:0", "", Case::Address, "[203.0.113.7:0]:27025", ""},
      {"203.0.113.7:65536", "", Case::Address, "[203.0.113.7:65536]:27025", ""},
      {"203.0.113.7:abc", "", Case::Address, "[203.0.113.7:abc]:27025", ""},
      {"play.example.org", "", Case::Address, "play.example.org:27025", ""},
      // IPv6
      {"[2001:db8::1]", "", Case::Address, "[2001:db8::1]:27025", ""},
      {"[2001:db8::1]:27040", "", Case::Address, "[2001:db8::1]:27040", ""},
      {"2001:db8::abcd", "", Case::Address, "[2001:db8::abcd]:27025", ""},
      {"2001:db8::1", "", Case::Address, "2001:db8::1", ""},
      // host names without dots
      {"gamebox:27030", "x", Case::Address, "gamebox:27030", "x"},
      {"gamebox", "", Case::Address, "gamebox:27025", ""},
      {"ROBOTS", "", Case::Address, "ROBOTS:27025", ""},  // O is no room-code letter
      // room codes
      {"qx7k2m", " pw ", Case::Room, "QX7-K2M", "pw"},
      {"QX7-K2M", "", Case::Room, "QX7-K2M", ""},
      {" qx7 - k2m ", "", Case::Room, "QX7-K2M", ""},
      {"QX7\tK2M", "", Case::Room, "QX7-K2M", ""},
      {"GATEWY", "", Case::Room, "GAT-EWY", ""},  // six room-code letters read as a code
      {"QX7-K2", "", Case::Address, "QX7-K2:27025", ""},
      {"QX7-K2MA", "", Case::Address, "QX7-K2MA:27025", ""},
      {"QX1-K2M", "", Case::Address, "QX1-K2M:27025", ""},
      {"QX0K2M", "", Case::Address, "QX0K2M:27025", ""},
      {"QXIK2M", "", Case::Address, "QXIK2M:27025", ""},
      // a room code with a colon: the text after it is the password
      {"QX7-K2M:hunter2", "ignored", Case::Room, "QX7-K2M", "hunter2"},
      {"qx7k2m:hunter2", "ignored", Case::Room, "QX7-K2M", "hunter2"},
      {"QX7-K2M: ", " field ", Case::Room, "QX7-K2M", "field"},
      {"QX7-K2M:27025", "", Case::Room, "QX7-K2M", "27025"},
      {"QX7K2M:27025", "", Case::Address, "QX7K2M:27025", ""},
      {":hunter2", "", Case::Address, "[:hunter2]:27025", ""},
  };
  for (const auto& c : cases) {
    // The password field is trimmed, and counts for a room only when the typed text brings no
    // password of its own. "QX7-K2M: " has just a blank after the colon, so " field " is used and
    // arrives as "field".
    const auto target = tl::parse_direct_target(c.typed, c.password);
    // get_if yields null when the result holds another alternative, so each branch asserts the
    // pointer before reading through it. A wrong kind ends the test at that row, while a wrong
    // text is reported and the loop goes on.
    switch (c.kind) {
      case Case::Rejected: {
        auto* r = std::get_if<tl::DirectTarget::Rejected>(&target.value);
        ASSERT_NE(r, nullptr) << c.typed;
        EXPECT_EQ(r->message, c.value);
        break;
      }
      case Case::Room: {
        auto* r = std::get_if<tl::DirectTarget::Room>(&target.value);
        ASSERT_NE(r, nullptr) << c.typed;
        EXPECT_EQ(r->code, c.value) << c.typed;
        EXPECT_EQ(r->password, c.join_password) << c.typed;
        break;
      }
      case Case::Address: {
        auto* a = std::get_if<tl::DirectTarget::Address>(&target.value);
        ASSERT_NE(a, nullptr) << c.typed;
        EXPECT_EQ(a->address, c.value) << c.typed;
        EXPECT_EQ(a->password, c.join_password) << c.typed;
        break;
      }
    }
  }
}

TEST(DirectTarget, SyntheticEntries) {
  // The entry is built from the parsed target, not from the typed text, so the default port
  // already shows in the id, the name and the address.
  auto addr = tl::direct_join_entry(tl::parse_direct_target("203.0.113.7", ""));
  EXPECT_EQ(addr.entry.id, "direct-ip-203.0.113.7:27025");
  EXPECT_EQ(addr.entry.name, "203.0.113.7:27025");
  EXPECT_EQ(addr.entry.description, "Direct IP:Port join (Dedicated Server or LAN/VPN Host).");
  EXPECT_EQ(addr.entry.address, "203.0.113.7:27025");
  EXPECT_EQ(addr.entry.room_code, "");
  EXPECT_EQ(addr.entry.max_players, 64);
  EXPECT_FALSE(addr.entry.password_required);
  EXPECT_FALSE(addr.entry.dedicated);
  EXPECT_EQ(addr.password, "");

  auto room = tl::direct_join_entry(tl::parse_direct_target("qx7k2m", " pw "));
  // The id uses the display form of the code, so "qx7k2m" and "QX7-K2M" typed on different
  // occasions lead to the same entry id.
  EXPECT_EQ(room.entry.id, "direct-code-QX7-K2M");
  EXPECT_EQ(room.entry.name, "Room QX7-K2M");
  EXPECT_EQ(room.entry.description, "Direct Room Code join.");
  EXPECT_EQ(room.entry.address, "");
  EXPECT_EQ(room.entry.room_code, "QX7-K2M");
  EXPECT_EQ(room.entry.max_players, 8);
  EXPECT_TRUE(room.entry.password_required);
  // The password travels beside the entry rather than in it, already trimmed by the parser.
  EXPECT_EQ(room.password, "pw");

  // These values do not depend on the kind of target. No server has been asked yet, so players is
  // zero and the ping is absent rather than zero.
  for (const auto* e : {&addr.entry, &room.entry}) {
    EXPECT_EQ(e->region, "Direct");
    EXPECT_EQ(e->version, "v4.3.1");
    EXPECT_EQ(e->tags, std::vector<std::string>{"direct"});
    EXPECT_EQ(e->relay_addr, "");
    EXPECT_EQ(e->players, 0);
    EXPECT_FALSE(e->ping_ms.has_value());
    // The flags are joined with "or", so the check fails as soon as one of them is set.
    EXPECT_FALSE(e->public_ || e->lua_runtime || e->dedicated);
  }
}
