// What a few datagrams from one machine can no longer do: make the server
// send a forged address far more than it received, fill the database and
// the worker with join requests, keep players out with sessions that never
// speak, flood the other players through the relay, or bury a player's
// account command under the hashes of players who have left.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "proto/admission.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_kind6.h"
#include "server/net/admission.h"
#include "server/net/udp_server.h"
#include "server/net/unproven_peers.h"
#include "tests/db_fixture.h"
#include "tests/support/robustness.h"
#include "tests/support/test_server.h"

namespace tovrik::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A UID of the launcher's form, different for every number.
std::string uid_of(int n) {
  char uid[33];
  std::snprintf(uid, sizeof uid, "%032x", n + 1);
  return uid;
}

// The largest kind-6 record of sub-kind 1: 64 pairs.
wire::Bytes big_kind6_record(std::uint32_t seed) {
  tvcp::Kind6Sub1 body;
  body.a = seed;
  for (std::uint32_t i = 0; i < tvcp::kKind6Sub1PairsMax; ++i) body.pairs.push_back({seed + i, i});
  tvcp::Kind6Message m;
  m.body = body;
  return tvcp::encode_kind6_message(m);
}

std::size_t total_bytes(const std::vector<wire::Bytes>& all) {
  std::size_t n = 0;
  for (const auto& d : all) n += d.size();
  return n;
}

bool admitted(const std::optional<ReceivedJoinReply>& reply) {
  return reply && reply->reply.status == tvsa::kStatusAdmitted;
}

TEST(UnprovenAddresses, GetAtMostThreeTimesWhatTheySentUntilTheySpeak) {
  TestServer server({.toml = {{"max_players", "32"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  constexpr int kOthers = 16;
  std::vector<std::unique_ptr<TestClient>> others;
  for (int i = 0; i < kOthers; ++i) {
    auto c = server.joined_client(uid_of(i), cat("P", i));
    ASSERT_TRUE(c) << i;
    c->send_state(make_state(cat("P", i), {100.0f + i, 200, 30}, tvcp::kKindPlayerState));
    c->send_raw(big_kind6_record(static_cast<std::uint32_t>(i)));
    others.push_back(std::move(c));
  }
  const std::size_t record_size = big_kind6_record(0).size();
  ASSERT_GT(record_size, 500u);
  // Everybody's state and record are in: the last player has seen the others'.
  ASSERT_TRUE(answers_ping(server, 1));

  // A join request, as a forger would send it with somebody else's address.
  auto newcomer = server.client();
  newcomer->stay_silent_after_join();
  tvsa::JoinRequest request;
  request.player_uid = uid_of(100);
  request.display_name = "Newcomer";
  const wire::Bytes join = encode_join_request(request);
  newcomer->send_raw(join);
  const auto before = newcomer->receive_all(500ms);
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(is_join_reply(before.front()));
  EXPECT_LE(total_bytes(before), 3 * join.size()) << before.size() << " datagrams";

  // The same with the UID of a player who is online, from another address.
  auto taker = server.client("127.0.0.2");
  taker->stay_silent_after_join();
  tvsa::JoinRequest takeover;
  takeover.player_uid = uid_of(0);
  takeover.display_name = "P0";
  const wire::Bytes take = encode_join_request(takeover);
  taker->send_raw(take);
  EXPECT_LE(total_bytes(taker->receive_all(500ms)), 3 * take.size());

  // Once the newcomer speaks it gets everything it would have had at once
  // (the others' states, then their records, as they were when it joined),
  // and what was sent to it since.
  newcomer->send_state(make_state("Newcomer", {0, 0, 0}));
  std::vector<wire::Bytes> after;
  const auto until = Clock::now() + 5s;
  std::size_t records = 0;
  while (records < static_cast<std::size_t>(kOthers) && Clock::now() < until) {
    auto d = newcomer->receive(1s);
    if (!d) break;
    if (is_tvcp_kind(*d, tvcp::kKind6)) ++records;
    after.push_back(std::move(*d));
  }
  std::size_t states = 0;
  bool state_after_record = false;
  records = 0;
  for (const auto& d : after) {
    if (is_tvcp_kind(d, tvcp::kKindPlayerState) || is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine)) {
      ++states;
      state_after_record = state_after_record || records > 0;
    } else if (is_tvcp_kind(d, tvcp::kKind6)) {
      ++records;
      EXPECT_EQ(d.size(), record_size);
    }
  }
  EXPECT_EQ(records, static_cast<std::size_t>(kOthers));
  EXPECT_EQ(states, static_cast<std::size_t>(kOthers));
  EXPECT_FALSE(state_after_record) << "the welcome came out of order";
}

TEST(UnprovenAddresses, SilentSessionsDoNotKeepPlayersOut) {
  TestServer server({.toml = {{"max_players", "4"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  std::vector<std::unique_ptr<TestClient>> silent;
  for (int i = 0; i < 4; ++i) {
    auto c = server.client();
    c->stay_silent_after_join();
    ASSERT_TRUE(admitted(c->join(uid_of(i), "Silent")));
    silent.push_back(std::move(c));
  }
  auto player = server.client("127.0.0.2");
  auto refused = player->join(uid_of(10), "Player");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reply.text, "Server is full");

  // The silent sessions go within the bound and the sweep after it, long
  // before the idle time-out of 45 seconds.
  const auto start = Clock::now();
  bool in = false;
  while (!in && Clock::now() - start < kSilentSessionLimit + 5s) {
    std::this_thread::sleep_for(500ms);
    auto again = server.client("127.0.0.2");
    in = admitted(again->join(uid_of(11), "Player"));
  }
  EXPECT_TRUE(in) << "no place after " << std::chrono::duration<double>(Clock::now() - start).count() << " s";
}

TEST(AdmissionBudget, OneAddressGetsAServersWorthAtOnceThenAFewEachSecond) {
  TestServer server({.toml = {{"max_players", "64"}}, .file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  // Sixty-four players at once from one address, as the load benchmark joins.
  std::vector<std::unique_ptr<TestClient>> crowd;
  for (int i = 0; i < 64; ++i) {
    crowd.push_back(server.client());
    tvsa::JoinRequest request;
    request.player_uid = uid_of(i);
    request.display_name = cat("C", i);
    crowd.back()->send_join(request);
  }
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(admitted(crowd[i]->receive_join_reply(3s))) << i;
  for (auto& c : crowd) c->send_leave();
  crowd.clear();

  // Then join and leave with ever new UIDs, as fast as the answers come.
  const auto start = Clock::now();
  int in = 0;
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    auto c = server.client();
    auto reply = c->join(uid_of(1000 + i), "Churn");
    if (admitted(reply)) {
      ++in;
      c->send_leave();
    } else if (reply && reply->reply.text == kTooManyJoins) {
      ++refused;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(in, 4 * seconds + 2) << in << " joins in " << seconds << " s";
  EXPECT_EQ(in + refused, 200);
  // Another address has its own budget.
  auto other = server.client("127.0.0.2");
  EXPECT_TRUE(admitted(other->join(uid_of(5000), "Other")));
  ASSERT_TRUE(server.stop());
  Database db = server.open_database();
  const auto rows = query_rows(db.handle(), "SELECT COUNT(*) FROM players");
  EXPECT_LE(std::stoi(rows.at(0).at(0)), 64 + in + 1);
}

TEST(RelayCaps, ExcessOfOneKindIsDroppedAndAClientAt60HzIsNot) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto flooder = server.joined_client(uid_of(1), "Flooder");
  auto listener = server.joined_client(uid_of(2), "Listener");
  ASSERT_TRUE(flooder && listener);
  const std::uint32_t flooder_id = flooder->session_id();
  listener->discard_pending();

  // The listener counts the flooder's states on a thread of its own.
  std::atomic<bool> stop{false};
  std::atomic<int> relayed{0};
  std::thread counting([&] {
    while (!stop.load()) {
      auto d = listener->receive(50ms);
      if (!d) continue;
      auto s = tvcp::decode_player_state(*d);
      if (s && s->session_id == flooder_id) relayed.fetch_add(1);
    }
  });
  auto count_after = [&](std::chrono::milliseconds settle) {
    std::this_thread::sleep_for(settle);
    return relayed.exchange(0);
  };

  // As fast as one socket sends: far more than the cap.
  const auto start = Clock::now();
  for (int i = 0; i < 3000; ++i) flooder->send_state(make_state("Flooder", {10.0f + i * 0.001f, 20, 30}));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int flood = count_after(1s);
  EXPECT_GT(flood, 0);
  EXPECT_LE(flood, kRelayRatePerKind.burst + kRelayRatePerKind.per_second * seconds + 5) << "in " << seconds << " s";

  // Once the cap has refilled, two seconds at 60 Hz go through whole.
  std::this_thread::sleep_for(1s);
  (void)count_after(0ms);
  for (int i = 0; i < 120; ++i) {
    flooder->send_state(make_state("Flooder", {50.0f + i, 20, 30}));
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
  EXPECT_EQ(count_after(500ms), 120);
  stop = true;
  counting.join();
}

// How long a player waits for the answer to /register.
std::optional<Clock::duration> register_wait(TestClient& player) {
  player.discard_pending();
  const auto asked = Clock::now();
  player.send_chat("/register my-password");
  auto answer = player.receive_matching(
      [](wire::ByteView d) {
        auto chat = tvcp::decode_chat_message(d);
        return chat && chat->text == "Account registered and logged in!";
      },
      10s);
  if (!answer) return std::nullopt;
  return Clock::now() - asked;
}

TEST(AccountQueue, HashesOfPlayersWhoLeftAreNotWaitedFor) {
  TestServer server({.toml = {{"require_account_auth", "true"}, {"max_players", "64"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto first = server.joined_client(uid_of(100), "First");
  ASSERT_TRUE(first);
  const auto alone = register_wait(*first);
  ASSERT_TRUE(alone);

  // A hundred and twenty players, from two addresses, register and leave at
  // once: hashing all of that would hold the next player for seconds.
  for (int i = 0; i < 120; ++i) {
    auto c = server.client(i % 2 == 0 ? "127.0.0.1" : "127.0.0.3");
    ASSERT_TRUE(admitted(c->join(uid_of(i), "Churn"))) << i;
    c->send_chat("/register churned-password");
    c->send_leave();
  }
  auto player = server.joined_client(uid_of(101), "Player");
  ASSERT_TRUE(player);
  const auto waited = register_wait(*player);
  ASSERT_TRUE(waited);
  EXPECT_LT(*waited, 4 * *alone + 300ms) << std::chrono::duration<double>(*waited).count() << " s, alone "
                                          << std::chrono::duration<double>(*alone).count() << " s";
}

}  // namespace
}  // namespace tovrik::testing
