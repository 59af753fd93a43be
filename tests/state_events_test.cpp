// The Lua events a player's states raise: playerMove at most every half
// second and only after 5 units of movement, vehicleEnter on getting in,
// playerDeath once per death.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_server.h"

namespace tovrik::testing {
namespace {

const TestResource kWatcher{"watcher", R"(
on("playerMove", function(p) players.chat(p.id, string.format("move %.0f", p.x)) end)
on("vehicleEnter", function(p, model) players.chat(p.id, "vehicle " .. model) end)
on("playerDeath", function(p) players.chat(p.id, "death") end)
)"};

// The event lines the player got for one state.
std::vector<std::string> events_after(TestClient& client, const tvcp::PlayerState& state) {
  client.send_state(state);
  std::vector<std::string> out;
  for (const auto& d : client.receive_all(200ms))
    if (is_tvcp_kind(d, tvcp::kKindChat)) out.push_back(tvcp::decode_chat_message(d)->text);
  return out;
}

using Lines = std::vector<std::string>;

TEST(StateEvents, MoveVehicleAndDeath) {
  TestServer server({.resources = {kWatcher}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto p = server.joined_client("uid-mover", "Mover");
  ASSERT_TRUE(p);
  p->discard_pending();
  std::this_thread::sleep_for(550ms);  // the join itself counts as the last move

  EXPECT_EQ(events_after(*p, make_state("Mover", {10, 0, 0})), Lines{"move 10"});
  EXPECT_EQ(events_after(*p, make_state("Mover", {20, 0, 0})), Lines{}) << "too soon after the last";
  std::this_thread::sleep_for(550ms);
  EXPECT_EQ(events_after(*p, make_state("Mover", {14, 0, 0})), Lines{}) << "within 5 units of the last move";
  EXPECT_EQ(events_after(*p, make_state("Mover", {15, 0, 0})), Lines{"move 15"}) << "exactly 5 units";

  auto in_car = make_state("Mover", {15, 0, 0});
  in_car.flags = tvcp::kFlagInVehicle;
  in_car.veh_model = 1234;
  EXPECT_EQ(events_after(*p, in_car), Lines{"vehicle 1234"});
  EXPECT_EQ(events_after(*p, in_car), Lines{}) << "still in it";

  auto dead = make_state("Mover", {15, 0, 0});
  dead.state_flags = tvcp::kStateDead;
  EXPECT_EQ(events_after(*p, dead), Lines{"death"});
  EXPECT_EQ(events_after(*p, dead), Lines{});
  EXPECT_EQ(events_after(*p, make_state("Mover", {15, 0, 0})), Lines{});
  EXPECT_EQ(events_after(*p, dead), Lines{"death"}) << "a new death after a live state";
}

}  // namespace
}  // namespace tovrik::testing
