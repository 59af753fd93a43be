// The refresh request, the master worker's pass over its relays, and the
// merge and order of their rows (no network: the relay queries are stand-ins).
#include "launcher/servers/master_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <random>
#include <stdexcept>

#include "launcher/servers/builtin_relays.h"

namespace tovrik::launcher {
namespace {

using namespace std::chrono_literals;

// Joins name and address into one string per relay, so a single vector comparison checks both
// fields and the order, and a failure prints readable text.
std::vector<std::string> names_of(const RelayList& relays) {
  std::vector<std::string> out;
  for (const auto& r : relays) out.push_back(r.name + "=" + r.address);
  return out;
}

// Gives the same "name=address" form as names_of, read from the built-in table so the expectations
// follow it. The index is not checked and must lie within the table.
std::string builtin(std::size_t i) {
  return std::string(kBuiltinRelays[i].name) + "=" + std::string(kBuiltinRelays[i].address);
}

TEST(MasterRelayList, BuiltinsFirstThenCustomByPosition) {
  EXPECT_EQ(names_of(master_relay_list({})), (std::vector<std::string>{builtin(0), builtin(1), builtin(2)}));
  // An entry without a port is accepted as it stands: three built-in relays plus this one make 4.
  EXPECT_EQ(names_of(master_relay_list({"EU-Central"})).size(), 4u);

  std::string builtin_upper(kBuiltinRelays[1].address);
  // Position 1 is blank and is skipped; position 2 is trimmed and kept; position 3 equals it when
  // case is ignored; position 5 repeats a built-in address. Skipped entries still use up their
  // number, so the survivors are "Custom 2" and "Custom 4".
  const std::vector<std::string> custom = {"  ",   " Relay.Example:27019\t", "relay.EXAMPLE:27019",
                                           "10.0.0.1:27019", builtin_upper};
  EXPECT_EQ(names_of(master_relay_list(custom)),
            (std::vector<std::string>{builtin(0), builtin(1), builtin(2), "Custom 2=Relay.Example:27019",
                                      "Custom 4=10.0.0.1:27019"}));
}

// The caller owns the in_flight flag: a successful request sets it, and while it is set further
// requests send nothing.
TEST(MasterRefresh, OneRequestOutstandingAndAClosedWorker) {
  auto [requests, worker_end] = make_channel<RelayList>();
  bool in_flight = false;
  request_master_refresh(requests, in_flight, {"127.0.0.1:9"});
  EXPECT_TRUE(in_flight);
  request_master_refresh(requests, in_flight, {"127.0.0.1:10"});  // ignored while one is out
  auto first = worker_end.try_recv();
  ASSERT_TRUE(first);
  // Custom relays follow the built-in ones, so back() is the custom address; port 9 shows that the
  // first request is the one that was queued.
  EXPECT_EQ(first->back().address, "127.0.0.1:9");
  EXPECT_FALSE(worker_end.try_recv());

  worker_end.reset();  // the worker has ended
  // Cleared by hand, since no reply is handled here. Left true, it would stop the next call before
  // it reached the closed channel.
  in_flight = false;
  request_master_refresh(requests, in_flight, {});
  // A send that fails must leave the flag false; otherwise no reply would ever come to clear it
  // and later refreshes would be ignored.
  EXPECT_FALSE(in_flight);
}

// Without a name the row takes its id as name, because the merge and sort tests identify rows by
// name through labels.
ServerEntry row(std::string id, std::string address, std::string room, std::optional<std::uint32_t> ping,
                std::string name = "") {
  ServerEntry e;
  e.id = std::move(id);
  e.address = std::move(address);
  e.room_code = std::move(room);
  e.ping_ms = ping;
  // Reads e.id because the parameter id has already been moved from.
  e.name = name.empty() ? e.id : std::move(name);
  return e;
}

std::vector<std::string> labels(const std::vector<ServerEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(MergeServerEntries, OneRowPerServer) {
  struct Case {
    const char* what;
    // The outer vector holds relays in query order, the inner ones the rows of one relay; both
    // orders decide which row counts as the earlier one.
    std::vector<std::vector<ServerEntry>> relays;
    // Names of the surviving rows in output order, so a case checks which copy won as well as its
    // place.
    std::vector<std::string> kept;
  } cases[] = {
      {"same id: the lower ping wins, in the first copy's place",
       {{row("a", "", "", 1, "a1"), row("x", "", "", 80, "x-slow")}, {row("x", "", "", 35, "x-fast")}},
       {"a1", "x-fast"}},
      {"same id, equal pings: the earlier relay's row stays",
       {{row("x", "", "", 50, "x1")}, {row("x", "", "", 50, "x2")}},
       {"x1"}},
      {"same id, no pings: the earlier relay's row stays",
       {{row("x", "", "", std::nullopt, "x1")}, {row("x", "", "", std::nullopt, "x2")}},
       {"x1"}},
      {"first without ping, second with: the second wins",
       {{row("x", "", "", std::nullopt, "x1")}, {row("x", "", "", 300, "x2")}},
       {"x2"}},
      {"first with ping, second without: the first stays",
       {{row("x", "", "", 300, "x1")}, {row("x", "", "", std::nullopt, "x2")}},
       {"x1"}},
      {"addresses equal but for the case of ASCII letters",
       {{row("ded:1", "Play.Example:1", "", 90, "p1")}, {row("ded:2", "play.example:1", "", 20, "p2")}},
       {"p2"}},
      {"non-ASCII letters must match exactly",
       {{row("1", "\xc3\x89.example:1", "", 90, "e1")}, {row("2", "\xc3\xa9.example:1", "", 20, "e2")}},
       {"e1", "e2"}},
      {"same room code on two relays",
       {{row("room:r1:ABC-234", "", "ABC-234", 70, "l1")}, {row("room:r2:ABC-234", "", "abc-234", 10, "l2")}},
       {"l2"}},
      {"empty addresses and room codes do not match each other",
       {{row("s1", "", "", 10), row("s2", "", "", 10)}, {row("s3", "", "", 10)}},
       {"s1", "s2", "s3"}},
      {"rows of one relay merge like rows of two",
       {{row("d", "h:1", "", 60, "d1"), row("e", "H:1", "", 30, "d2")}},
       {"d2"}},
      {"after a replacement, kept rows are not compared with each other again",
       // K1 (id k, addr A) and K2 (id m, addr B) are kept; E (id k, addr B)
       // replaces K1 and now shares its address with K2.
       {{row("k", "A:1", "", 90, "k1"), row("m", "B:1", "", 90, "m1")}, {row("k", "B:1", "", 10, "k2")}},
       {"k2", "m1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(merge_server_entries(c.relays)), c.kept) << c.what;
}

// The merge rule read literally: each row is compared with the kept rows one
// by one, from the first; `Rule` holds the steps a planted difference alters.
struct PairwiseRule {
  // The defaults of these four fields together describe the rule that merge_server_entries is
  // expected to follow.
  bool address_ignores_case = true;
  bool room_code_checked = true;
  bool equal_ping_replaces = false;
  bool last_match_wins = false;
};

// Folds only A to Z by hand, so the result does not depend on the locale and the bytes of
// non-ASCII letters are compared unchanged.
bool ascii_case_equal(const std::string& a, const std::string& b, bool ignore_case) {
  // Folding never changes a length, so unequal sizes settle the answer, and the loop can then
  // index both strings with i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (ignore_case) {
      // For example 'H' is 72, and 72 - 65 + 97 = 104, which is 'h'.
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) return false;
  }
  return true;
}

// A slow but plain model to hold the real merge against: every incoming row scans the kept rows,
// then is appended, replaces one of them, or is dropped.
std::vector<ServerEntry> pairwise_merge(const std::vector<std::vector<ServerEntry>>& relays,
                                        const PairwiseRule& rule = {}) {
  std::vector<ServerEntry> kept;
  for (const auto& rows : relays) {
    for (const auto& e : rows) {
      std::optional<std::size_t> found;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const ServerEntry& K = kept[k];
        // Testing only e for emptiness is enough, as an empty field in K differs in length from a
        // filled one. Ids have no such guard, so two rows with empty ids do match.
        const bool match =
            K.id == e.id ||
            (!e.address.empty() && ascii_case_equal(K.address, e.address, rule.address_ignores_case)) ||
            (rule.room_code_checked && !e.room_code.empty() && ascii_case_equal(K.room_code, e.room_code, true));
        if (!match) continue;
        found = k;
        // Stopping here picks the first match; without the break each later match overwrites found
        // and the last one wins.
        if (!rule.last_match_wins) break;
      }
      if (!found) {
        kept.push_back(e);
        continue;
      }
      const ServerEntry& K = kept[*found];
      // A row without a ping never replaces another, and any ping beats none. Otherwise it must be
      // strictly lower: 35 replaces 80, but 50 does not replace 50 unless the planted rule says
      // so.
      const bool lower = e.ping_ms && (!K.ping_ms || *e.ping_ms < *K.ping_ms ||
                                       (rule.equal_ping_replaces && *e.ping_ms == *K.ping_ms));
      // The whole row is overwritten in its old place, id and address included, and is not checked
      // again against the other kept rows.
      if (lower) kept[*found] = e;
    }
  }
  return kept;
}

// Random relay lists drawn from small pools, so that ids, addresses (in
// either case, with a non-ASCII one that must match exactly) and room codes
// collide often, pings tie often, and many rows lack an address, a room code
// or a ping. Every row's name is unique: it says which input row survived.
std::vector<std::vector<ServerEntry>> random_relays(std::mt19937& rng) {
  // The empty id is in the pool on purpose: rows that share it count as the same server.
  static const char* const kIds[] = {"", "srv:1", "srv:2", "ded:3", "room:4", "addr:5", "srv:6"};
  // Repeating the empty string raises its share: 2 of 8 addresses here and 2 of 6 room codes
  // below.
  static const char* const kAddresses[] = {"", "", "h.example:1", "H.Example:1", "h.example:2",
                                           "\xc3\x89.x:1", "\xc3\xa9.x:1", "10.0.0.1:27025"};
  static const char* const kRooms[] = {"", "", "ABC-234", "abc-234", "XYZ-789", "Xyz-789"};
  auto pick = [&](auto& pool) { return std::string(pool[rng() % std::size(pool)]); };
  std::vector<std::vector<ServerEntry>> relays(1 + rng() % 4);
  int n = 0;
  for (auto& rows : relays) {
    // Zero to eight rows, so relays with no rows occur too.
    const std::size_t count = rng() % 9;
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::uint32_t> ping;
      // One row in four has no ping; the others get 0, 10, 20 or 30. A ping of 0 is a real value
      // and differs from a missing one.
      if (rng() % 4 != 0) ping = static_cast<std::uint32_t>(rng() % 4) * 10;
      std::string label = "r";
      // The counter runs on across relays; restarting it for each would give two rows the same
      // name.
      label += std::to_string(n++);
      rows.push_back(row(pick(kIds), pick(kAddresses), pick(kRooms), ping, std::move(label)));
    }
  }
  return relays;
}

// How many of `lists` random lists the indexed merge and the rule merge
// differently (counting stops at the first when `first_only`).
int differing_lists(int lists, const PairwiseRule& rule, bool first_only = false) {
  // The fixed seed gives every call the same sequence of lists, so the planted rules are tried on
  // the very lists where the true rule has to agree.
  std::mt19937 rng(20240229);
  int differ = 0;
  for (int i = 0; i < lists && !(first_only && differ > 0); ++i) {
    const auto relays = random_relays(rng);
    // Row names are unique within a list, so equal labels mean that the same input rows survived
    // in the same order.
    if (labels(merge_server_entries(relays)) != labels(pairwise_merge(relays, rule))) ++differ;
  }
  return differ;
}

TEST(MergeServerEntries, IndexedMergeEqualsThePairwiseRule) {
  EXPECT_EQ(differing_lists(10000, PairwiseRule{}), 0);

  // The same comparison tells the merge apart from rules that differ in one step.
  struct Planted {
    const char* what;
    PairwiseRule rule;
  } planted[] = {
      {"addresses compared with their case", {.address_ignores_case = false}},
      {"room codes not compared", {.room_code_checked = false}},
      {"an equal ping replaces", {.equal_ping_replaces = true}},
      {"the last matching kept row instead of the first", {.last_match_wins = true}},
  };
  // One differing list is enough to show that the random data reaches the altered step, hence the
  // early stop.
  for (const auto& p : planted) EXPECT_GT(differing_lists(10000, p.rule, true), 0) << p.what;
}

// Dedicated servers come first, then more players, then lower ping with a missing one last, then
// name. So lobby10 ends up last despite its 10 players and ping of 5.
TEST(SortServerEntries, DedicatedPlayersPingName) {
  auto entry = [](std::string name, bool dedicated, std::uint16_t players, std::optional<std::uint32_t> ping) {
    ServerEntry e;
    e.name = std::move(name);
    e.dedicated = dedicated;
    e.players = players;
    e.ping_ms = ping;
    return e;
  };
  std::vector<ServerEntry> rows = {
      entry("lobby10", false, 10, 5),  entry("ded3", true, 3, 5),     entry("ded12", true, 12, 5),
      entry("none", true, 0, std::nullopt), entry("p90", true, 0, 90), entry("p40", true, 0, 40),
      entry("tie-b", true, 0, 50),     entry("tie", true, 0, 50),     entry("Tie", true, 0, 50),
      entry("same", true, 0, 70),      entry("same", true, 0, 70),
  };
  // Both rows are named "same", so only their ids can show whether the sort kept their order.
  rows[9].id = "first";
  rows[10].id = "second";
  sort_server_entries(rows);
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"ded12", "ded3", "p40", "Tie", "tie", "tie-b", "same",
                                                    "same", "p90", "none", "lobby10"}));
  EXPECT_EQ(rows[6].id, "first");  // equal in every key: merged order kept
  EXPECT_EQ(rows[7].id, "second");
}

RelayQueryOutcome canned(const RelayEndpoint& relay) {
  RelayQueryOutcome out;
  out.status = RelayStatus{relay.name, 20, true};
  ServerEntry e;
  // The id comes from the relay name, so rows of differently named relays do not merge. All share
  // ping 20, which leaves the order to the name.
  e.id = "srv:" + relay.name;
  e.name = relay.name;
  e.ping_ms = 20;
  out.rows.push_back(e);
  return out;
}

TEST(MasterPass, EveryRelayAtOnceInRelayOrder) {
  // Each query waits until all three have started: they run at the same time.
  std::atomic<int> started{0};
  // Runs on several threads at once and captures started by reference, which is why the counter is
  // atomic.
  auto query = [&](const RelayEndpoint& relay) {
    ++started;
    // The deadline keeps a query from spinning forever if fewer than three ever start.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (started.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return canned(relay);
  };
  const RelayList relays = {{"One", "a:1"}, {"Two", "b:1"}, {"Three", "c:1"}};
  const MasterQueryResult result = answer_master_request(relays, query);
  EXPECT_EQ(started.load(), 3);
  // Statuses keep the order of the relay list, while the servers below are sorted.
  ASSERT_EQ(result.relay_statuses.size(), 3u);
  EXPECT_EQ(result.relay_statuses[0].name, "One");
  EXPECT_EQ(result.relay_statuses[2].name, "Three");
  EXPECT_EQ(labels(result.servers), (std::vector<std::string>{"One", "Three", "Two"}));  // sorted by name
}

TEST(MasterPass, ThreadRefusedCountsAsOfflineAndAnAbnormalEndHandsOverNothing) {
  int calls = 0;
  // Stands in for the thread starter and returns nullopt on its second call, which falls on the
  // relay "Refused" when threads are started in relay order.
  auto refuse_second = [&](std::function<void()> body) -> std::optional<std::thread> {
    if (++calls == 2) return std::nullopt;
    return std::thread(std::move(body));
  };
  auto query = [](const RelayEndpoint& relay) -> RelayQueryOutcome {
    // An exception that leaves a thread's function ends the whole process, so the pass has to
    // contain this one within the thread.
    if (relay.name == "Broken") throw std::runtime_error("fault inside the query");
    return canned(relay);
  };
  const RelayList relays = {{"One", "a:1"}, {"Refused", "b:1"}, {"Broken", "c:1"}, {"Four", "d:1"}};
  const MasterQueryResult result = answer_master_request(relays, query, refuse_second);
  // Four relays give three statuses: a refused thread still reports its relay as offline, whereas
  // the query that threw leaves neither status nor rows.
  ASSERT_EQ(result.relay_statuses.size(), 3u);
  EXPECT_EQ(result.relay_statuses[0].name, "One");
  EXPECT_EQ(result.relay_statuses[1].name, "Refused");
  EXPECT_FALSE(result.relay_statuses[1].online);
  EXPECT_FALSE(result.relay_statuses[1].ping_ms);
  EXPECT_EQ(result.relay_statuses[2].name, "Four");
  EXPECT_EQ(labels(result.servers), (std::vector<std::string>{"Four", "One"}));

  // An empty relay list is valid input and gives an empty result.
  const MasterQueryResult none = answer_master_request({}, query, refuse_second);
  EXPECT_TRUE(none.relay_statuses.empty());
  EXPECT_TRUE(none.servers.empty());
}

TEST(MasterWorker, OneReplyPerRequestAndEndsWhenTheRequestsClose) {
  auto [requests, request_end] = make_channel<RelayList>();
  auto [reply_end, replies] = make_channel<MasterQueryResult>();
  // Both worker ends are moved in, so the test keeps only the sender of requests and the receiver
  // of replies.
  std::thread worker(master_worker, std::move(request_end), std::move(reply_end));
  // Addresses that cannot be resolved fail at once, without any traffic.
  ASSERT_TRUE(requests.send(RelayList{{"Custom 1", "no port"}}));
  // Queued before any reply is read. Even a request without relays must be answered, or a caller
  // waiting for its reply would stay blocked.
  ASSERT_TRUE(requests.send(RelayList{}));
  // The time limit turns a missing reply into a failed check instead of an endless wait.
  auto first = replies.recv_for(5s);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->relay_statuses.size(), 1u);
  EXPECT_EQ(first->relay_statuses[0].name, "Custom 1");
  EXPECT_FALSE(first->relay_statuses[0].online);
  auto second = replies.recv_for(5s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->relay_statuses.empty());
  // Must come before join: closing the request channel is what lets the worker's loop end.
  requests.reset();
  worker.join();
  // After the join nothing more can be sent, so an empty channel proves there were exactly two
  // replies for two requests.
  EXPECT_FALSE(replies.try_recv());
}

}  // namespace
}  // namespace tovrik::launcher
