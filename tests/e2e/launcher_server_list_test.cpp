// End to end: a real tovrik-server heartbeats to a stand-in master relay, and
// the launcher's master worker, asked for a refresh with that relay as a
// custom relay, lists the server as a row.
#include <gtest/gtest.h>

#include <thread>

#include "launcher/servers/master_client.h"
#include "server/net/password_digest.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

using launcher::MasterQueryResult;
using launcher::RelayList;

// The fixture player joins before the first refresh, and master_worker runs on its own thread, fed
// through one channel and answering through another. The row is checked only after that thread has
// ended, so the assertions work on local copies.
TEST(ServerListEndToEnd, AHeartbeatingServerAppearsAsARow) {
  if (!loopback_only()) GTEST_SKIP() << "the built-in relays are queried: needs the loopback-only namespace";
  RelayScript script;
  script.pong = RelayScript::PongWay::AtOnce;
  script.list_heartbeats = true;
  FakeRelay relay(script);
  // The padded name, the password and the one resource each have a matching check below: the row
  // must read "End To End" without the spaces and have password_required and lua_runtime set.
  TestServer server({.toml = {{"master_relays", "[\"" + relay.address() + "\"]"},
                              {"name", "\"  End To End  \""},
                              {"description", "\"Listed through the stand-in relay\""},
                              {"tags", "[\"freeroam\", \"e2e\"]"},
                              {"max_players", "8"},
                              {"password", "\"secret\""},
                              {"heartbeat_secs", "3"}},
                     .resources = {{"quiet", "-- nothing to do\n"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  ASSERT_TRUE(relay.wait_heartbeat(1, 5s));
  auto player = server.client();
  // The join passes a digest of the same "secret" the server was configured with, and must be
  // admitted for the player count to reach 1.
  auto admitted = player->join("0123456789abcdef0123456789abcdef", "Walker", compute_password_digest("secret"));
  ASSERT_TRUE(admitted && admitted->reply.status == tvsa::kStatusAdmitted);

  // The player shows in the next heartbeat; ask until the relay lists them.
  auto [requests, request_end] = make_channel<RelayList>();
  auto [reply_end, replies] = make_channel<MasterQueryResult>();
  std::thread worker(launcher::master_worker, std::move(request_end), std::move(reply_end));
  std::optional<launcher::ServerEntry> row;
  std::vector<launcher::RelayStatus> statuses;
  // Eight attempts with a one-second pause before all but the first give at least 7 seconds, room
  // for two 3-second heartbeat intervals. The loop ends early once the row shows one player.
  for (int attempt = 0; attempt < 8 && !(row && row->players == 1); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(1s);
    bool in_flight = false;
    launcher::request_master_refresh(requests, in_flight, {relay.address()});
    ASSERT_TRUE(in_flight);
    auto reply = replies.recv_for(10s);
    ASSERT_TRUE(reply);
    statuses = reply->relay_statuses;
    // Clearing the row first means a reply with no server, or with several, cannot leave an
    // earlier round's row behind to be checked.
    row.reset();
    if (reply->servers.size() == 1) row = reply->servers.front();
  }
  // The request end is let go before the join, which blocks until master_worker returns; with the
  // channel still open the worker could go on waiting for requests.
  requests.reset();
  worker.join();

  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "End To End");
  EXPECT_EQ(row->players, 1);
  EXPECT_EQ(row->max_players, 8);
  EXPECT_EQ(row->address, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(row->id.substr(0, 4), "ded:");
  EXPECT_EQ(row->description, "Listed through the stand-in relay");
  EXPECT_EQ(row->tags, (std::vector<std::string>{"freeroam", "e2e"}));
  EXPECT_EQ(row->version, "v4.3.1");
  EXPECT_EQ(row->region, "LAN");
  EXPECT_EQ(row->relay_addr, relay.address());
  EXPECT_TRUE(row->public_);
  EXPECT_TRUE(row->password_required);
  EXPECT_TRUE(row->dedicated);
  EXPECT_TRUE(row->lua_runtime);
  EXPECT_TRUE(row->ping_ms);

  // The three built-in relays first (unreachable here), then the custom one.
  ASSERT_EQ(statuses.size(), 4u);
  // Three built-in relays take indexes 0 to 2, so the single custom relay is at 3; the size
  // assertion guards this access.
  EXPECT_EQ(statuses[3].name, "Custom 1");
  EXPECT_TRUE(statuses[3].online);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(statuses[i].online) << statuses[i].name;
}

}  // namespace
}  // namespace tovrik::testing
