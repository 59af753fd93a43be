// Player-state relay: near recipients at once, distant ones at most twice a
// second per pair (on the test's clock), kind 1 to everybody, and the
// newcomer's picture of the players already there.
#include <gtest/gtest.h>

#include <thread>

#include "tests/server/fixtures/in_process_server.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

// How many states of session `from` reach `client` within the quiet time.
int states_from(TestClient& client, std::uint32_t from, std::chrono::milliseconds quiet = 50ms) {
  int n = 0;
  for (const auto& d : client.receive_all(quiet)) {
    if (!is_tvcp_kind(d, tvcp::kKindPlayerState) && !is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine)) continue;
    auto s = tvcp::decode_player_state(d);
    if (s && s->session_id == from) ++n;
  }
  return n;
}

TEST(Relay, NearAtOnceFarThrottledPerPair) {
  InProcessServer h;
  const Instant t0 = Clock::now();
  auto sender = h.join("uid-s", "Sender", t0);
  auto at350 = h.join("uid-350", "Near", t0);
  auto at351 = h.join("uid-351", "Far", t0);
  auto unplaced = h.join("uid-new", "Nowhere", t0);
  ASSERT_TRUE(sender && at350 && at351 && unplaced);
  at350->send_state(make_state("Near", {350, 0, 1}));
  at351->send_state(make_state("Far", {351, 0, 1}));
  h.pump(t0);
  for (auto* c : {sender.get(), at350.get(), at351.get(), unplaced.get()}) c->discard_pending(20ms);
  const std::uint32_t S = sender->session_id();

  // One state of the sender, handled `after` the start.
  auto state_at = [&](std::chrono::milliseconds after, wire::Vec3 at,
                      std::uint8_t kind = tvcp::kKindPlayerStateRoutine) {
    sender->send_state(make_state("Sender", at, kind));
    ASSERT_EQ(h.pump(t0 + after), 1);
  };

  // Routine states: 350 units (d² = 122500) is near, 351 is far, and a
  // recipient without a position gets everything. Within the same half
  // second a kind-1 state goes to everybody and leaves the window alone, so
  // the routine state after it is held back again.
  for (int i = 0; i < 5; ++i) state_at(i * 10ms, {0, 0, 1});
  state_at(50ms, {0, 0, 1}, tvcp::kKindPlayerState);
  state_at(60ms, {0, 0, 1});
  EXPECT_EQ(states_from(*at350, S), 7);
  EXPECT_EQ(states_from(*at351, S), 2) << "the first routine state and the kind-1 state";
  EXPECT_EQ(states_from(*unplaced, S), 7);

  // The next distant state goes out half a second after the last one that did.
  state_at(499ms, {0, 0, 1});
  EXPECT_EQ(states_from(*at351, S), 0);
  state_at(500ms, {0, 0, 1});
  state_at(999ms, {0, 0, 1});
  EXPECT_EQ(states_from(*at351, S), 1);

  // Coming near ends the window; going far again starts a new one at once.
  at351->send_state(make_state("Far", {10, 0, 1}));
  h.pump(t0 + 1000ms);
  state_at(1000ms, {0, 0, 1});
  state_at(1001ms, {0, 0, 1});
  EXPECT_EQ(states_from(*at351, S), 2);
  at351->send_state(make_state("Far", {351, 0, 1}));
  h.pump(t0 + 1002ms);
  for (int i = 0; i < 3; ++i) state_at(1002ms, {0, 0, 1});
  EXPECT_EQ(states_from(*at351, S), 1);

  // A sender without a position yet (every component within 0.25) reaches everybody.
  for (int i = 0; i < 3; ++i) state_at(1003ms, {0.1f, 0, 0.2f});
  EXPECT_EQ(states_from(*at351, S), 3);
}

TEST(Relay, NewcomerSeesTheLastStateOfEveryPlayer) {
  TestServer server({.toml = {{"max_players", "16"}, {"friendly_fire", "true"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto first = server.joined_client("uid-1", "One");  // the authority
  auto second = server.joined_client("uid-2", "Two");
  auto third = server.joined_client("uid-3", "Three");
  auto silent = server.joined_client("uid-4", "Quiet");  // never sends a state
  ASSERT_TRUE(first && second && third && silent);
  first->send_state(make_state("One", {1, 1, 1}));
  second->send_state(make_state("Two", {2, 2, 2}));
  third->send_state(make_state("Three", {3, 3, 3}));
  third->send_state(make_state("Three", {33, 33, 33}));  // only the latest counts
  std::this_thread::sleep_for(200ms);

  auto newcomer = server.client();
  ASSERT_TRUE(newcomer->join("uid-5", "New"));
  std::vector<tvcp::PlayerState> seen;
  for (const auto& d : newcomer->receive_all(400ms)) {
    if (!is_tvcp_kind(d, tvcp::kKindPlayerState) && !is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine)) continue;
    EXPECT_EQ(d.size(), 160u);
    seen.push_back(*tvcp::decode_player_state(d));
  }
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    const bool authority = s.session_id == first->session_id();
    EXPECT_EQ(s.flags, authority ? 0x12 : 0x10) << s.name;
    if (s.name == "Three") {
      EXPECT_EQ(s.position, (wire::Vec3{33, 33, 33}));
    }
  }
}

}  // namespace
}  // namespace tovrik::testing
