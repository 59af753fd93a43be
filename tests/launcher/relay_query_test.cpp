// The query of one master relay over real UDP against a scripted stand-in
// relay on 127.0.0.1: what the relay receives and when, and the rows and
// status the query returns, for each way a relay answers.
#include "launcher/servers/relay_query.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include "platform/resolve.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/server_listing.h"

namespace tovrik::launcher {
namespace {

using namespace std::chrono_literals;
using testing::FakeRelay;
using testing::RelayArrival;
using testing::RelayScript;
using testing::server_listing;
using Clock = std::chrono::steady_clock;
using Way = RelayScript::PongWay;

wire::RoomCode code_of(std::string_view s) {
  wire::RoomCode c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = static_cast<std::uint8_t>(s[i]);
  return c;
}

tvrl::ServerListing listing(std::uint64_t id, std::string name) {
  return server_listing(
      {.id = id, .name = std::move(name), .flags = tvrl::kListingDedicated, .players = 2, .version = ""});
}

RelayScript::Page page(std::uint8_t index, std::uint8_t count, std::vector<tvrl::ServerListing> listings,
                       std::chrono::milliseconds delay = 0ms) {
  return RelayScript::Page{index, count, std::move(listings), delay, false};
}

// What the relay received, by kind, with instants.
struct Traffic {
  std::vector<RelayArrival> all;

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& a : all) {
      switch (tvrl::wire_type_of(a.message)) {
        case 14: out.push_back("Ping"); break;
        case 23: out.push_back("ServerListRequest"); break;
        case 10: out.push_back("LobbyListRequest"); break;
        default: out.push_back("other"); break;
      }
    }
    return out;
  }
  // Milliseconds from the first datagram to the n-th one.
  long long at_ms(std::size_t n) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(all.at(n).at - all.front().at).count();
  }
};

struct QueryRun {
  RelayQueryOutcome outcome;
  Traffic traffic;
  Clock::time_point started, finished;
  // Milliseconds from the n-th datagram's arrival to the query's return.
  long long returned_after_ms(std::size_t n) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(finished - traffic.all.at(n).at).count();
  }
};

QueryRun query(const FakeRelay& relay, std::string address = "") {
  QueryRun run;
  run.started = Clock::now();
  run.outcome = query_relay(RelayEndpoint{"Custom 1", address.empty() ? relay.address() : address});
  run.finished = Clock::now();
  std::this_thread::sleep_for(20ms);  // late datagrams still land in the record
  run.traffic.all = relay.arrivals();
  return run;
}

std::vector<std::string> names(const std::vector<ServerEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

using Kinds = std::vector<std::string>;

TEST(RelayQuery, PongAtOnceAndPagesInOrder) {
  RelayScript script;
  script.pong = Way::AtOnce;
  script.pages = {page(0, 2, {listing(1, "A"), listing(2, "B")}), page(1, 2, {listing(3, "C")})};
  FakeRelay relay(script);
  const QueryRun run = query(relay);

  EXPECT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest"}));
  const auto& ping = std::get<tvrl::Ping>(run.traffic.all.at(0).message);
  EXPECT_EQ(ping.nonce, make_nonce(ping.timestamp, relay.port()));
  const auto wall_ms = ping_clock_millis(std::chrono::system_clock::now());
  EXPECT_LE(ping.timestamp, wall_ms);
  EXPECT_GT(ping.timestamp + 10'000, wall_ms);
  EXPECT_NE(std::get<tvrl::ServerListRequest>(run.traffic.all.at(1).message).nonce, 0u);
  EXPECT_LT(run.traffic.at_ms(1), 200);  // the list phase starts when the Pong is in
  EXPECT_LT(run.returned_after_ms(1), 300);  // and ends when the last page is

  ASSERT_TRUE(run.outcome.status.ping_ms);
  EXPECT_LT(*run.outcome.status.ping_ms, 200u);
  EXPECT_TRUE(run.outcome.status.online);
  EXPECT_EQ(run.outcome.status.name, "Custom 1");
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A", "B", "C"}));
  for (const auto& row : run.outcome.rows) {
    EXPECT_EQ(row.ping_ms, run.outcome.status.ping_ms);
    EXPECT_EQ(row.relay_addr, relay.address());
    EXPECT_EQ(row.region, "LAN");
  }
}

TEST(RelayQuery, PongsThatDoNotAnswerThePing) {
  for (Way way : {Way::Late, Way::WrongNonce, Way::WrongTime, Way::OtherPort}) {
    RelayScript script;
    script.pong = way;
    script.pages = {page(0, 1, {listing(1, "A")})};
    FakeRelay relay(script);
    const QueryRun run = query(relay);
    const int w = static_cast<int>(way);
    // No Pong counts: the Ping's wait runs its full 800 ms.
    ASSERT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest"})) << w;
    EXPECT_GE(run.traffic.at_ms(1), 790) << w;
    EXPECT_LT(run.traffic.at_ms(1), 1000) << w;
    EXPECT_FALSE(run.outcome.status.ping_ms) << w;
    EXPECT_TRUE(run.outcome.status.online) << w;  // it listed a row
    ASSERT_EQ(run.outcome.rows.size(), 1u) << w;
    EXPECT_FALSE(run.outcome.rows[0].ping_ms) << w;
  }
}

TEST(RelayQuery, PagesOutOfOrderComeBackInPageOrder) {
  RelayScript script;
  script.pages = {page(2, 3, {listing(5, "E")}), page(0, 3, {listing(1, "A"), listing(2, "B")}),
                  page(1, 3, {listing(3, "C")})};
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  EXPECT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest"}));
  EXPECT_LT(run.returned_after_ms(1), 300);
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A", "B", "C", "E"}));
  EXPECT_FALSE(run.outcome.status.ping_ms);
  EXPECT_TRUE(run.outcome.status.online);
}

TEST(RelayQuery, AMissingPageEndsTheQueryAtItsDeadline) {
  RelayScript script;
  script.pong = Way::AtOnce;
  script.pages = {page(0, 3, {listing(1, "A")}), page(2, 3, {listing(3, "C")})};
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  // A page came in time: no second request and no lobby request.
  EXPECT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest"}));
  EXPECT_GE(run.returned_after_ms(1), 1150);
  EXPECT_LT(run.returned_after_ms(1), 1450);
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A", "C"}));
}

TEST(RelayQuery, RepeatedStaleAndOutOfRangePages) {
  RelayScript script;
  script.pages = {
      page(0, 2, {listing(1, "A-first")}),
      page(0, 2, {listing(1, "A-again"), listing(2, "A2")}),  // replaces the first copy
      page(1, 2, {listing(9, "stale")}),                      // another query's nonce
      page(2, 3, {listing(8, "beyond")}),                     // the first page said two pages
      page(1, 3, {listing(3, "B")}),                          // a later count is ignored
  };
  script.pages[2].stale_nonce = true;
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  EXPECT_LT(run.returned_after_ms(1), 300);  // complete with pages 0 and 1
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A-again", "A2", "B"}));
}

TEST(RelayQuery, ALobbyListServesWhenNoPageComes) {
  RelayScript script;
  script.pong = Way::AtOnce;
  script.lobbies = std::vector<tvrl::LobbyRecord>{{code_of("QX7K2M"), 3, 8, 0, "Night Drive", "Ann"},
                                                  {code_of("ABC234"), 1, 4, 0x40, "", ""}};
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  // 500 ms into the list phase: the list request again, then the lobby request.
  ASSERT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest", "ServerListRequest", "LobbyListRequest"}));
  const long long resend = run.traffic.at_ms(2) - run.traffic.at_ms(1);
  EXPECT_GE(resend, 490);
  EXPECT_LT(resend, 700);
  EXPECT_LT(run.traffic.at_ms(3) - run.traffic.at_ms(2), 50);
  // The lobby window runs 80 ms after the LobbyList, then the query ends.
  EXPECT_GE(run.returned_after_ms(3), 75);
  EXPECT_LT(run.returned_after_ms(3), 300);

  ASSERT_EQ(run.outcome.rows.size(), 2u);
  const ServerEntry& first = run.outcome.rows[0];
  EXPECT_EQ(first.id, "room:" + relay.address() + ":QX7-K2M");
  EXPECT_EQ(first.name, "Night Drive");
  EXPECT_EQ(first.description, "Peer-hosted lobby by Ann on Custom 1 relay.");
  EXPECT_TRUE(first.public_);
  EXPECT_FALSE(first.dedicated);
  EXPECT_EQ(first.ping_ms, run.outcome.status.ping_ms);
  EXPECT_EQ(run.outcome.rows[1].name, "Public Lobby");
  EXPECT_TRUE(run.outcome.rows[1].password_required);
}

TEST(RelayQuery, APageWithinTheLobbyWindowWins) {
  RelayScript script;
  script.lobbies = std::vector<tvrl::LobbyRecord>{{code_of("QX7K2M"), 3, 8, 0, "Lobby", "Ann"}};
  script.pages = {page(0, 1, {listing(1, "Dedicated")}, 540ms)};
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"Dedicated"}));
}

TEST(RelayQuery, ASilentRelay) {
  FakeRelay relay(RelayScript{});
  const QueryRun run = query(relay);
  // At most four datagrams: the Ping, the list request twice, the lobby request once.
  ASSERT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest", "ServerListRequest", "LobbyListRequest"}));
  EXPECT_GE(run.traffic.at_ms(1), 790);
  EXPECT_GE(run.traffic.at_ms(2) - run.traffic.at_ms(1), 490);
  EXPECT_GE(run.returned_after_ms(1), 1150);
  EXPECT_LT(run.returned_after_ms(1), 1450);
  EXPECT_TRUE(run.outcome.rows.empty());
  EXPECT_FALSE(run.outcome.status.ping_ms);
  EXPECT_FALSE(run.outcome.status.online);
}

TEST(RelayQuery, ARelayThatOnlyAnswersThePing) {
  RelayScript script;
  script.pong = Way::AtOnce;
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  EXPECT_EQ(run.traffic.kinds().size(), 4u);
  EXPECT_TRUE(run.outcome.rows.empty());
  EXPECT_TRUE(run.outcome.status.ping_ms);
  EXPECT_TRUE(run.outcome.status.online);
}

TEST(RelayQuery, AnEmptyLobbyListOrPageFinishesWithNoRows) {
  {
    RelayScript script;
    script.lobbies = std::vector<tvrl::LobbyRecord>{};
    FakeRelay relay(script);
    const QueryRun run = query(relay);
    EXPECT_LT(run.returned_after_ms(3), 300);  // the lobby window, not the deadline
    EXPECT_TRUE(run.outcome.rows.empty());
    EXPECT_FALSE(run.outcome.status.online);
  }
  {
    RelayScript script;
    script.pages = {page(0, 1, {})};
    FakeRelay relay(script);
    const QueryRun run = query(relay);
    EXPECT_EQ(run.traffic.kinds(), (Kinds{"Ping", "ServerListRequest"}));
    EXPECT_LT(run.returned_after_ms(1), 300);
    EXPECT_TRUE(run.outcome.rows.empty());
  }
}

// A datagram too long for the buffer concerns that datagram alone: it does
// not end the Ping's wait, nor the list phase.
TEST(RelayQuery, OversizedDatagramsAreSkipped) {
  RelayScript script;
  script.pong = Way::AtOnce;
  script.oversized_first = true;
  script.pages = {page(0, 1, {listing(1, "A")})};
  FakeRelay relay(script);
  const QueryRun run = query(relay);
  EXPECT_TRUE(run.outcome.status.ping_ms);
  EXPECT_LT(run.traffic.at_ms(1), 200);
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A"}));
}

TEST(RelayQuery, ARelayNamedByHostName) {
  auto local = platform::resolve_socket_addrs("localhost:0", AF_UNSPEC);
  ASSERT_TRUE(local && !local->empty());
  // The query uses the first address the name stands for; the relay sits there.
  RelayScript script;
  script.pong = Way::AtOnce;
  script.pages = {page(0, 1, {listing(1, "A")})};
  FakeRelay relay(script, local->front().to_string());
  const QueryRun run = query(relay, "  localhost:" + std::to_string(relay.port()) + " ");
  EXPECT_TRUE(run.outcome.status.ping_ms);
  EXPECT_EQ(names(run.outcome.rows), (Kinds{"A"}));
  EXPECT_EQ(run.outcome.rows[0].relay_addr, "  localhost:" + std::to_string(relay.port()) + " ");
}

TEST(RelayQuery, AnAddressWithoutPortQueriesNothing) {
  const auto started = Clock::now();
  const RelayQueryOutcome outcome = query_relay(RelayEndpoint{"Custom 1", "127.0.0.1"});
  EXPECT_LT(Clock::now() - started, 200ms);
  EXPECT_FALSE(outcome.status.online);
  EXPECT_FALSE(outcome.status.ping_ms);
  EXPECT_TRUE(outcome.rows.empty());
}

TEST(RelayQuery, ClockValuesBeforeTheEpoch) {
  const auto before = std::chrono::system_clock::time_point(-5s);
  EXPECT_EQ(ping_clock_millis(before), 1u);
  EXPECT_NE(list_clock_nanos(before), 0u);
  EXPECT_EQ(ping_clock_millis(std::chrono::system_clock::time_point(1234ms)), 1234u);
  EXPECT_EQ(list_clock_nanos(std::chrono::system_clock::time_point(1234ns)), 1234u);
}

}  // namespace
}  // namespace tovrik::launcher
