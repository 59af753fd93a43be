// What a few datagrams from one machine can no longer do: make the server
// send a forged address more than its reply, fill the database and the
// worker with join requests, keep players out with joins that never speak,
// flood the other players through the relay or with chat, or bury a
// player's account command under the hashes of players who have left.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "proto/admission.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_kind6.h"
#include "server/db/bans.h"
#include "server/net/admission.h"
#include "server/net/limits.h"
#include "server/net/udp_server.h"
#include "tests/server/fixtures/db_fixture.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/relay_watch.h"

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

bool admitted(const std::optional<ReceivedJoinReply>& reply) {
  return reply && reply->reply.status == tvsa::kStatusAdmitted;
}

// How many rows the players table holds for this UID.
int player_rows(const TestServer& server, const std::string& uid) {
  Database db = server.open_database();
  return std::stoi(query_rows(db.handle(), "SELECT COUNT(*) FROM players WHERE player_uid = '" + uid + "'").at(0).at(0));
}

TEST(UnprovenJoins, GetTheirReplyAloneAndCostNoDatabaseWorkUntilTheySpeak) {
  TestServer server({.toml = {{"max_players", "32"}}, .file_database = true});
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

  // A join request, as a forger would send it with somebody else's address:
  // the reply, and nothing else reaches that address; the player's record
  // is not even looked for.
  auto newcomer = server.client();
  newcomer->stay_silent_after_join();
  tvsa::JoinRequest request;
  request.player_uid = uid_of(100);
  request.display_name = "Newcomer";
  const wire::Bytes join = encode_join_request(request);
  newcomer->send_raw(join);
  const auto before = newcomer->receive_all(500ms);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(is_join_reply(before.front()));
  EXPECT_EQ(player_rows(server, uid_of(100)), 0);

  // The same with the UID of a player who is online, from another address:
  // that player's session goes on.
  auto taker = server.client("127.0.0.2");
  taker->stay_silent_after_join();
  tvsa::JoinRequest takeover;
  takeover.player_uid = uid_of(0);
  takeover.display_name = "P0";
  taker->send_raw(encode_join_request(takeover));
  EXPECT_EQ(taker->receive_all(500ms).size(), 1u);
  others[0]->discard_pending();
  others[1]->send_state(make_state("P1", {101, 200, 30}, tvcp::kKindPlayerState));
  EXPECT_TRUE(others[0]->receive_state(1s)) << "the online player lost its session to a silent join";

  // Once the newcomer speaks its join goes on: it gets everything a join
  // brings (the others' states, then their records).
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
  EXPECT_EQ(player_rows(server, uid_of(100)), 1);
}

TEST(UnprovenJoins, ABanWrittenWhileAJoinWaitsRefusesItWhenItGoesOn) {
  // Written by another program on the database: the server learns of it when
  // the join goes on, as it looks at the database then.
  struct Case {
    const char* what;
    std::function<void(Database&)> ban;
    std::string refusal;
  } cases[] = {
      {"the address", [](Database& db) { ASSERT_TRUE(upsert_ip_ban(db, "127.0.0.1", "elsewhere")); },
       "IP Banned: elsewhere"},
      {"the player", [](Database& db) { ASSERT_TRUE(ban_player_in_db(db, uid_of(7), "cheating")); },
       "Banned: cheating"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server({.file_database = true});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto client = server.client();
    client->stay_silent_after_join();
    client->send_join(uid_of(7), "Seven");
    ASSERT_TRUE(admitted(client->receive_join_reply(2s)));
    {
      Database db = server.open_database();
      c.ban(db);
    }
    client->send_state(make_state("Seven", {1, 2, 3}));
    auto refused = client->receive_join_reply(2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reply.text, c.refusal);
    auto notice = client->receive_game(tvcp::Notice::kNumber, 1s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::get<tvcp::Notice>(notice->body), (tvcp::Notice{"Connection Rejected", c.refusal}));
    EXPECT_FALSE(client->receive_game(tvcp::MoneyUpdate::kNumber, 300ms)) << "welcomed all the same";
  }
}

// Sends a join request from each client and counts the accepting replies
// that come back within `wait`.
int admitted_of(std::vector<std::unique_ptr<TestClient>>& clients, int first_uid, std::chrono::milliseconds wait) {
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i]->stay_silent_after_join();
    clients[i]->send_join(uid_of(first_uid + static_cast<int>(i)), "Squatter");
  }
  int n = 0;
  for (auto& c : clients) n += admitted(c->receive_join_reply(wait)) ? 1 : 0;
  return n;
}

TEST(UnprovenJoins, OneAddressWithManySocketsHoldsAFewPlacesAndNoPlayerIsKeptOut) {
  TestServer server({.toml = {{"max_players", "32"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  std::vector<std::unique_ptr<TestClient>> squatters;
  for (int i = 0; i < 64; ++i) squatters.push_back(server.client("127.0.0.5"));
  EXPECT_LE(admitted_of(squatters, 1000, 300ms), static_cast<int>(kMaxUnprovenJoinsPerAddress));

  // Fifteen players, from addresses of their own, all get in.
  int in = 0;
  for (int i = 0; i < 15; ++i) {
    auto player = server.client(cat("127.0.1.", i + 1));
    in += admitted(player->join(uid_of(i), cat("Player", i))) ? 1 : 0;
  }
  EXPECT_EQ(in, 15);
}

TEST(UnprovenJoins, ForgedJoinsFromNewAddressesDoNotKeepPlayersOut) {
  TestServer server({.toml = {{"max_players", "32"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  // Joins that never answer, from ever new addresses, a hundred a second.
  std::atomic<bool> stop{false};
  std::atomic<int> forged{0};
  std::thread forger([&] {
    auto next = Clock::now();
    for (int i = 0; !stop.load(); ++i) {
      auto c = server.client(cat("127.2.", i / 250, ".", i % 250 + 1));
      c->stay_silent_after_join();
      c->send_join(uid_of(5000 + i), "Forged");
      forged.fetch_add(1);
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  });
  // The forged joins have filled the places a few times over before the
  // players come, and go on while they join.
  std::this_thread::sleep_for(1s);
  int in = 0;
  for (int i = 0; i < 15; ++i) {
    auto player = server.client();
    in += admitted(player->join(uid_of(i), cat("Player", i))) ? 1 : 0;
    std::this_thread::sleep_for(100ms);
  }
  stop = true;
  forger.join();
  EXPECT_GE(forged.load(), 200);
  EXPECT_EQ(in, 15);
}

TEST(UnprovenJoins, SixtyJoinsGoingOnAtOnceLeaveRelayingPrompt) {
  TestServer server({.toml = {{"max_players", "64"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto mover = server.joined_client(uid_of(1), "Mover");
  auto watcher = server.joined_client(uid_of(2), "Watcher");
  ASSERT_TRUE(mover && watcher);
  std::vector<std::unique_ptr<TestClient>> players;
  for (int i = 0; i < 2; ++i) {
    players.push_back(server.joined_client(uid_of(10 + i), cat("Busy", i)));
    ASSERT_TRUE(players.back());
  }

  // Sixty joins wait for their addresses, four to an address...
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (int i = 0; i < 60; ++i) {
    waiting.push_back(server.client(cat("127.0.2.", i / 4 + 1)));
    waiting.back()->stay_silent_after_join();
    waiting.back()->send_join(uid_of(100 + i), cat("W", i));
    ASSERT_TRUE(admitted(waiting.back()->receive_join_reply(2s))) << i;
  }
  // ... while the players play as hard as the relay caps let them, for
  // three seconds: states and the largest kind-6 records.
  RelayWatch watch(*mover, *watcher);
  const auto until = Clock::now() + 3s;
  for (std::uint32_t i = 0; Clock::now() < until; ++i) {
    for (auto& p : players) {
      p->send_state(make_state("Busy", {100.0f + static_cast<float>(i % 50), 20, 30}));
      p->send_raw(big_kind6_record(i));
    }
    std::this_thread::sleep_for(4ms);
  }
  // Then, the busy players quiet again, all sixty speak at once, and their
  // joins go on.
  std::this_thread::sleep_for(100ms);
  const auto spoke = Clock::now();
  for (auto& w : waiting) w->send_state(make_state("W", {1, 2, 3}));
  std::this_thread::sleep_for(1s);
  const auto gap = watch.longest_gap_since(spoke);
  watch.stop();
  int welcomed = 0;
  for (auto& w : waiting) welcomed += w->receive_game(tvcp::MoneyUpdate::kNumber, 100ms) ? 1 : 0;
  EXPECT_EQ(welcomed, 60);
  std::printf("[ figures  ] 60 joins going on at once: longest relay gap %.1f ms\n",
              std::chrono::duration<double, std::milli>(gap).count());
  // Sixty logins and welcomes back to back cost tens of milliseconds; what
  // a silent address had been sent while it waited would cost far more.
  EXPECT_LT(gap, 250ms);
}

TEST(AdmissionBudget, OneAddressGetsAFewWaitingJoinsAtOnceThenAFewEachSecond) {
  TestServer server({.toml = {{"max_players", "64"}}, .file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  // Sixty-four players at once from one address: the first four get in at
  // once, the others are told to wait, and get in when they ask again once
  // the first ones have answered.
  std::vector<std::unique_ptr<TestClient>> crowd;
  for (int i = 0; i < 64; ++i) {
    crowd.push_back(server.client());
    crowd.back()->send_join(uid_of(i), cat("C", i));
  }
  int in_at_once = 0;
  std::vector<int> told_to_wait;
  for (int i = 0; i < 64; ++i) {
    auto reply = crowd[i]->receive_join_reply(3s);
    ASSERT_TRUE(reply) << i;
    if (admitted(reply)) {
      ++in_at_once;
    } else {
      EXPECT_EQ(reply->reply.text, kTooManyJoins) << i;
      told_to_wait.push_back(i);
    }
  }
  EXPECT_EQ(in_at_once, static_cast<int>(kMaxUnprovenJoinsPerAddress));
  ASSERT_FALSE(told_to_wait.empty());
  std::this_thread::sleep_for(1s);  // one reply a second to a socket address
  EXPECT_TRUE(admitted(crowd[told_to_wait.front()]->join(uid_of(told_to_wait.front()), "Again")));
  for (auto& c : crowd) c->send_leave();
  crowd.clear();

  // Then join and leave with ever new UIDs for three seconds, as fast as the
  // answers come (a refusal beyond the budget may go unanswered).
  const auto start = Clock::now();
  int in = 0;
  int asked = 0;
  for (int i = 0; Clock::now() - start < 3s; ++i, ++asked) {
    auto c = server.client();
    if (admitted(c->join(uid_of(1000 + i), "Churn", 0, 0, 100ms))) {
      ++in;
      c->send_leave();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(in, 4 * seconds + 2) << in << " joins in " << seconds << " s";
  EXPECT_GT(asked, in);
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

// Waits until what the server wrote so far has reached the test's copy of
// its output (read on a thread of its own, so it can lag behind the server's
// answers over UDP): a console command's answer comes after it on the stream.
void wait_for_output_so_far(TestServer& server) {
  server.console("status");
  ASSERT_TRUE(server.process().out().wait_for([](const std::string& line) { return line.starts_with("[status] "); },
                                              5s));
}

TEST(ChatRate, OneSessionChatsAndCommandsAtATypingRate) {
  TestServer server({.resources = {{"heard", R"(
on("chatMessage", function(p, text) server.log("heard " .. text) return true end)
commands.register("note", "notes it", function(p, args) server.log("noted " .. (args[1] or "")) end)
)"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto talker = server.joined_client(uid_of(1), "Talker");
  auto listener = server.joined_client(uid_of(2), "Listener");
  ASSERT_TRUE(talker && listener);
  listener->discard_pending();
  auto relayed_lines = [&](std::chrono::milliseconds quiet) {
    int n = 0;
    for (const auto& d : listener->receive_all(quiet)) n += is_tvcp_kind(d, tvcp::kKindChat) ? 1 : 0;
    return n;
  };
  const double burst = kChatRate.burst;
  const double rate = kChatRate.per_second;

  // A pasted hundred lines, then a hundred commands: what passes is the
  // burst and what the rate has refilled since; nothing else is heard.
  auto start = Clock::now();
  for (int i = 0; i < 100; ++i) talker->send_chat(cat("line ", i));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int lines = relayed_lines(500ms);
  EXPECT_GE(lines, burst);
  EXPECT_LE(lines, burst + rate * seconds + 1) << "in " << seconds << " s";
  ASSERT_TRUE(answers_ping(server, 7));
  ASSERT_NO_FATAL_FAILURE(wait_for_output_so_far(server));
  EXPECT_EQ(server.process().out().count_starting("[lua] heard "), lines);

  std::this_thread::sleep_for(2500ms);  // the rate fills up again
  start = Clock::now();
  for (int i = 0; i < 100; ++i) talker->send_chat(cat("/note ", i));
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(answers_ping(server, 8));
  ASSERT_NO_FATAL_FAILURE(wait_for_output_so_far(server));
  const int noted = server.process().out().count_starting("[lua] noted ");
  EXPECT_GE(noted, burst);
  EXPECT_LE(noted, burst + rate * seconds + 1) << "in " << seconds << " s";

  // A person typing, four lines a second, loses nothing.
  std::this_thread::sleep_for(2500ms);
  for (int i = 0; i < 12; ++i) {
    talker->send_chat(cat("typed ", i));
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(relayed_lines(500ms), 12);
}

// The join replies and notices a client gets, and their bytes.
struct Answers {
  int replies = 0;
  int notices = 0;
  std::size_t bytes = 0;
};
Answers answers_of(TestClient& client, std::chrono::milliseconds quiet = 300ms) {
  Answers a;
  for (const auto& d : client.receive_all(quiet)) {
    a.bytes += d.size();
    if (is_join_reply(d)) ++a.replies;
    if (is_game_message(d, tvcp::Notice::kNumber)) ++a.notices;
  }
  return a;
}

TEST(JoinReplies, RepeatedRequestsFromOneAddressGetOneAnswerASecond) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> toml;
    std::function<void(Database&)> prepare;
    bool refused;
  } cases[] = {
      {"an address with a session", {{"name", cat("\"", std::string(60, 'N'), "\"")}}, nullptr, false},
      {"a wrong password", {{"password", "\"secret\""}}, nullptr, true},
      {"a banned address", {}, [](Database& db) { ASSERT_TRUE(upsert_ip_ban(db, "127.0.0.1", "flooding")); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server({.toml = c.toml, .prepare_database = c.prepare});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto client = server.client();
    const wire::Bytes request = [&] {
      tvsa::JoinRequest r;
      r.player_uid = uid_of(1);
      r.display_name = "Asker";
      return encode_join_request(r);
    }();
    if (!c.refused) {
      ASSERT_TRUE(admitted(client->join(uid_of(1), "Asker")));
      client->discard_pending();
    }
    // Two bursts of thirty, a second and a half apart.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) std::this_thread::sleep_for(1500ms);
      for (int i = 0; i < 30; ++i) client->send_raw(request);
      const Answers a = answers_of(*client);
      const int expected_replies = c.refused || round == 1 ? 1 : 0;
      EXPECT_EQ(a.replies, expected_replies) << "round " << round;
      EXPECT_EQ(a.notices, c.refused ? expected_replies : 0) << "round " << round;
      std::printf("[ figures  ] %s, round %d: %zu bytes answered to %zu asked (%.2fx)\n", c.what, round, a.bytes,
                  30 * request.size(), static_cast<double>(a.bytes) / static_cast<double>(30 * request.size()));
    }
  }
}

TEST(JoinReplies, ManyPortsOfOneAddressGetNoMoreNoticesThanItsBudget) {
  TestServer server({.toml = {{"password", "\"secret\""}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  std::vector<std::unique_ptr<TestClient>> ports;
  for (int i = 0; i < 200; ++i) ports.push_back(server.client("127.0.0.7"));
  std::size_t asked = 0;
  for (auto& p : ports) {
    tvsa::JoinRequest r;
    r.player_uid = uid_of(1);
    r.display_name = "Forger";
    const auto request = encode_join_request(r);
    asked += request.size();
    p->send_raw(request);
  }
  Answers all;
  for (auto& p : ports) {
    const Answers a = answers_of(*p, 20ms);
    all.replies += a.replies;
    all.notices += a.notices;
    all.bytes += a.bytes;
  }
  EXPECT_LE(all.notices, kAdmissionBudget.burst + 2);
  EXPECT_LE(all.replies, all.notices + 2) << "bare refusals beyond the budget: at most one a second";
  std::printf("[ figures  ] 200 ports of one address: %d replies, %d notices, %zu bytes to %zu asked (%.2fx)\n",
              all.replies, all.notices, all.bytes, asked, static_cast<double>(all.bytes) / static_cast<double>(asked));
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
