// Heartbeats and the unregister message, as a master relay receives them.
#include <gtest/gtest.h>

#include "proto/version.h"
#include "server/net/server_id.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/fake_relay.h"

namespace tovrik::testing {
namespace {

TEST(Heartbeat, ListingAtStartThenPeriodicallyAndUnregisterAtStop) {
  FakeRelay relay;
  TestServer server({.toml = {{"master_relays", "[\"" + relay.address() + "\"]"},
                      {"name", "\"Heartbeat Test\""},
                      {"host_name", "\"Tester\""},
                      {"description", "\"a description\""},
                      {"tags", "[\"a\", \"b\"]"},
                      {"public_addr", "\"play.example.org:27025\""},
                      {"max_players", "12"},
                      {"heartbeat_secs", "3"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();

  auto first = relay.wait_heartbeat(1, 3s);
  ASSERT_TRUE(first);
  // Recomputed from the configured name and public address, so the same id can be checked in the
  // heartbeat here and in the unregister at the end.
  const std::uint64_t id = derive_server_id(0, "Heartbeat Test", "127.0.0.1:0", "play.example.org:27025");
  EXPECT_EQ(first->server_id, id);
  EXPECT_EQ(first->flags, 0x81);
  EXPECT_EQ(first->players, 0);
  EXPECT_EQ(first->max_players, 12);
  EXPECT_EQ(first->port, server.port());
  EXPECT_FALSE(first->room_code);
  EXPECT_EQ(first->name, "Heartbeat Test");
  EXPECT_EQ(first->host_name, "Tester");
  EXPECT_EQ(first->description, "a description");
  // The TOML array arrives as one string, joined with commas and no spaces.
  EXPECT_EQ(first->tags, "a,b");
  EXPECT_EQ(first->public_addr, "play.example.org:27025");
  EXPECT_EQ(first->version, kVersion);

  // The next one, three seconds later, counts the player who joined meanwhile.
  auto player = server.joined_client("uid-1", "One");
  ASSERT_TRUE(player);
  // The heartbeat period is set to 3 s, so 5 s leaves two seconds of slack.
  auto second = relay.wait_heartbeat(2, 5s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->players, 1);

  auto exit = server.stop();
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, exited_with(0));
  auto unregister = relay.wait_unregister(2s);
  ASSERT_TRUE(unregister);
  EXPECT_EQ(unregister->server_id, id);
  // Checked last, so it covers everything the relay received from start to stop.
  EXPECT_EQ(relay.other_count(), 0u);
}

// Each case gets its own relay and server, so heartbeat counts start again at one. The expected
// flags build on 0x81, the value with nothing special set: turning on no-godmode adds 0x02 and
// gives 0x83.
TEST(Heartbeat, FlagsAndThePublicSetting) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> toml;
    bool with_resource;
    std::optional<std::uint16_t> flags;  // none: no heartbeat at all
  } cases[] = {
      {"password, friendly fire, a resource", {{"password", "\"pw\""}, {"friendly_fire", "true"}}, true, 0x1C5},
      {"no-godmode only", {{"fair_play_no_godmode", "true"}}, false, 0x83},
      {"a password of spaces is none", {{"password", "\"   \""}}, false, 0x81},
      {"not public", {{"public", "false"}, {"server_id", "4242"}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRelay relay;
    // A copy, because the case is const and the relay's address is known only at run time.
    auto toml = c.toml;
    toml.emplace_back("master_relays", "[\"" + relay.address() + "\"]");
    std::vector<TestResource> resources;
    if (c.with_resource) resources.push_back({"quiet", "-- nothing to do\n"});
    TestServer server({.toml = toml, .resources = resources});
    ASSERT_TRUE(server.started()) << server.startup_error();
    if (c.flags) {
      auto hb = relay.wait_heartbeat(1, 3s);
      ASSERT_TRUE(hb);
      EXPECT_EQ(hb->flags, *c.flags);
    }
    ASSERT_TRUE(server.stop());
    auto unregister = relay.wait_unregister(2s);
    ASSERT_TRUE(unregister) << "the unregister goes out whatever `public` says";
    // The unregister has arrived by now, which proves the relay was reachable; an empty heartbeat
    // list therefore means that none was sent. The id is the configured 4242.
    if (!c.flags) {
      EXPECT_TRUE(relay.heartbeats().empty());
      EXPECT_EQ(unregister->server_id, 4242u);
    }
  }
}

TEST(Heartbeat, RelaysByHostNameJoinOnceResolved) {
  // One relay by address, one by host name, and a host-name entry whose port
  // is no port: the first two hear every later heartbeat and the unregister.
  FakeRelay literal, named;
  // 99999 is above 65535, the highest UDP port; this entry must not keep the other two from being
  // served.
  TestServer server({.toml = {{"master_relays", "[\"" + literal.address() + "\", \"localhost:" +
                                                  std::to_string(named.port()) + "\", \"localhost:99999\"]"},
                              {"heartbeat_secs", "3"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  ASSERT_TRUE(literal.wait_heartbeat(1, 3s));
  // Five seconds span a full 3 s period, so a name resolved only after the first heartbeat still
  // gets the next.
  ASSERT_TRUE(named.wait_heartbeat(1, 5s)) << "the resolved relay gets the periodic heartbeat";
  ASSERT_TRUE(server.stop());
  EXPECT_TRUE(literal.wait_unregister(2s));
  EXPECT_TRUE(named.wait_unregister(2s));
}

}  // namespace
}  // namespace tovrik::testing
