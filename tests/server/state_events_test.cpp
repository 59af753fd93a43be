// The Lua events a player's states raise: playerMove at most every half
// second (on the test's clock) and only after 5 units of movement,
// vehicleEnter on getting in, playerDeath once per death.
#include <gtest/gtest.h>

#include "tests/server/fixtures/in_process_server.h"

namespace tovrik::testing {
namespace {

const TestResource kWatcher{"watcher", R"(
on("playerMove", function(p) players.chat(p.id, string.format("move %.0f", p.x)) end)
on("vehicleEnter", function(p, model) players.chat(p.id, "vehicle " .. model) end)
on("playerDeath", function(p) players.chat(p.id, "death") end)
)"};

using Lines = std::vector<std::string>;

TEST(StateEvents, MoveVehicleAndDeath) {
  InProcessServer h({.resources = {kWatcher}});
  const Instant t0 = Clock::now();
  auto p = h.join("uid-mover", "Mover", t0);  // the join counts as the last move
  ASSERT_TRUE(p);
  // The event lines the player got for one state, handled `after` the join.
  auto events_after = [&](std::chrono::milliseconds after, const tvcp::PlayerState& state) {
    p->send_state(state);
    h.pump(t0 + after);
    Lines out;
    for (const auto& d : p->receive_all(50ms))
      if (is_tvcp_kind(d, tvcp::kKindChat)) out.push_back(tvcp::decode_chat_message(d)->text);
    return out;
  };

  EXPECT_EQ(events_after(499ms, make_state("Mover", {10, 0, 0})), Lines{}) << "too soon after the join";
  EXPECT_EQ(events_after(500ms, make_state("Mover", {10, 0, 0})), Lines{"move 10"}) << "exactly half a second";
  EXPECT_EQ(events_after(999ms, make_state("Mover", {20, 0, 0})), Lines{}) << "too soon after the last";
  EXPECT_EQ(events_after(1000ms, make_state("Mover", {14, 0, 0})), Lines{}) << "within 5 units of the last move";
  EXPECT_EQ(events_after(1000ms, make_state("Mover", {15, 0, 0})), Lines{"move 15"}) << "exactly 5 units";
  EXPECT_EQ(events_after(0ms, make_state("Mover", {100, 0, 0})), Lines{})
      << "a clock reading before the last move counts as no time passed";

  auto in_car = make_state("Mover", {15, 0, 0});
  in_car.flags = tvcp::kFlagInVehicle;
  in_car.veh_model = 1234;
  EXPECT_EQ(events_after(1100ms, in_car), Lines{"vehicle 1234"});
  EXPECT_EQ(events_after(1100ms, in_car), Lines{}) << "still in it";

  auto dead = make_state("Mover", {15, 0, 0});
  dead.state_flags = tvcp::kStateDead;
  EXPECT_EQ(events_after(1200ms, dead), Lines{"death"});
  EXPECT_EQ(events_after(1200ms, dead), Lines{});
  EXPECT_EQ(events_after(1200ms, make_state("Mover", {15, 0, 0})), Lines{});
  EXPECT_EQ(events_after(1200ms, dead), Lines{"death"}) << "a new death after a live state";
}

}  // namespace
}  // namespace tovrik::testing
