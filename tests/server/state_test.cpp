// The shared server state: start values, history, session ids and sessions.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "server/config.h"
#include "server/log.h"
#include "server/state.h"

using namespace tovrik;

namespace {

PlayerSession with_id(std::uint32_t id) {
  PlayerSession s;
  s.id = id;
  return s;
}

// The map key and the session's own id are the same number, so the queries tested below may go by
// either one.
ServerState with_sessions(std::initializer_list<std::uint32_t> ids) {
  ServerState state;
  for (std::uint32_t id : ids) state.sessions.emplace(id, with_id(id));
  return state;
}

}  // namespace

TEST(ServerState, StartValuesComeFromTheConfiguration) {
  struct Case {
    const char* password;
    // White space alone counts as no password: the third case is a UTF-8 no-break space and a tab.
    // The last case has text between its spaces, so a password is required.
    bool required;
  } cases[] = {{"", false}, {"   ", false}, {"\xC2\xA0\t", false}, {" secret ", true}};
  for (const Case& c : cases) {
    ServerConfig config;
    config.name = "My Server";
    config.description = "desc";
    config.tags = "a,b";
    config.max_players = 24;
    config.password = c.password;
    const ServerState state = new_server_state(config, Database());
    EXPECT_EQ(state.password_required, c.required) << c.password;
    EXPECT_EQ(state.name, "My Server");
    EXPECT_EQ(state.description, "desc");
    EXPECT_EQ(state.tags, "a,b");
    // Nothing in the configuration above sets the version, so this literal has to change whenever
    // the version the server reports does.
    EXPECT_EQ(state.version, "4.3.1");
    EXPECT_EQ(state.max_players, 24);
    EXPECT_EQ(state.weather, -1);
    EXPECT_EQ(state.hour, 255);
    EXPECT_EQ(state.minute, 255);
    // Session ids are handed out from 1 (see SessionIdAllocation), so 0 names no session.
    EXPECT_EQ(state.world_sync_authority, 0u);
    EXPECT_TRUE(state.sessions.empty() && state.history.empty() && state.resources.empty() &&
                state.script_actions.empty());
  }
}

TEST(ServerState, HistoryKeepsTheLast256Lines) {
  ServerState state;
  for (int i = 1; i <= 257; ++i) push_history(state, "line " + std::to_string(i));
  ASSERT_EQ(state.history.size(), 256u);
  EXPECT_EQ(state.history.front(), "line 2");
  EXPECT_EQ(state.history.back(), "line 257");
}

TEST(ServerState, LogLinePrintsAndRecords) {
  ServerStateHandle handle = share_server_state(ServerState{});
  ::testing::internal::CaptureStdout();
  // The printed line gets a newline added; the recorded one stays as it was passed, tag included.
  log_line(handle, "[lua] first");
  log_line(handle, "[db] second");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[lua] first\n[db] second\n");
  std::lock_guard<std::mutex> lock(handle->mutex);
  EXPECT_EQ(std::vector<std::string>(handle->state.history.begin(), handle->state.history.end()),
            (std::vector<std::string>{"[lua] first", "[db] second"}));
}

// The counter is where the search for an id begins, and it ends one past the id given. Ids in use
// and 0 are skipped, and the largest id is followed by 1. With the counter at kMax and kMax and 1
// taken, the search goes kMax, 1, 2: it gives 2 and leaves 3. A free id below the counter is not
// picked up again, as with 7 while 5 is in use.
TEST(ServerState, SessionIdAllocation) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t counter;
    std::initializer_list<std::uint32_t> sessions;
    std::uint32_t id;
    std::uint32_t counter_after;
  } cases[] = {
      {1, {}, 1, 2},
      {0, {}, 1, 2},
      {kMax, {}, kMax, 1},
      {2, {1, 2, 3}, 4, 5},
      {kMax, {kMax, 1}, 2, 3},
      {7, {5}, 7, 8},
  };
  for (const Case& c : cases) {
    const ServerState state = with_sessions(c.sessions);
    // A copy, because the call moves the counter on and the cases are const.
    std::uint32_t counter = c.counter;
    EXPECT_EQ(allocate_session_id(counter, state), c.id) << c.counter;
    EXPECT_EQ(counter, c.counter_after) << c.counter;
  }
}

TEST(ServerState, SessionQueries) {
  EXPECT_EQ(lowest_session_id(with_sessions({})), 0u);
  EXPECT_EQ(lowest_session_id(with_sessions({9, 5})), 5u);
  // The second argument joins the comparison as one more id: it is the answer when there are no
  // sessions or when it is the smallest, as 3 is against 5 and 9.
  EXPECT_EQ(lowest_session_id(with_sessions({}), 12), 12u);
  EXPECT_EQ(lowest_session_id(with_sessions({5, 9}), 12), 5u);
  EXPECT_EQ(lowest_session_id(with_sessions({5, 9}), 3), 3u);

  ServerStateHandle handle = share_server_state(with_sessions({4, 2, 9}));
  // The lock is handed over as a temporary, so it is gone by the end of the statement at the
  // latest. A lock still held here would block the next line, which locks the same mutex.
  EXPECT_TRUE(is_session_id(std::unique_lock<std::mutex>(handle->mutex), handle->state, 9));
  EXPECT_FALSE(is_session_id(std::unique_lock<std::mutex>(handle->mutex), handle->state, 3));
  // The lock was handed back.
  ASSERT_TRUE(handle->mutex.try_lock());
  // The try_lock above took the mutex, and a mutex must not be destroyed while it is locked.
  handle->mutex.unlock();

  std::vector<PlayerSession*> players = collect_players(handle->state);
  // Only the number is checked before sorting, so the test does not depend on the order in which
  // the players are collected.
  EXPECT_EQ(players.size(), 3u);
  sort_players_by_id(players);
  EXPECT_EQ(players[0]->id, 2u);
  EXPECT_EQ(players[1]->id, 4u);
  EXPECT_EQ(players[2]->id, 9u);
  EXPECT_TRUE(collect_players(ServerState{}).empty());
}

TEST(ServerState, ASessionIsSavedAsTheRecordItWasMadeFrom) {
  PlayerRecord record;
  record.player_uid = "0123456789abcdef0123456789abcdef";
  record.display_name = "Alice";
  record.role = "admin";
  // The whole-number fields all differ, so two of them mixed up on the way into the session or
  // back would show in the last comparison.
  record.cash = 10;
  record.bank = 20;
  record.xp = 30;
  record.level = 4;
  record.last_x = 1.5;  // all four exact in 32 bits
  record.last_y = -2.25;
  record.last_z = 30.0;
  record.last_heading = 0.5;
  record.model_hash = 99;
  record.first_seen = 1700000000;
  record.last_seen = 1700000001;
  record.outfit_json = "{\"hat\":1}";
  record.kv_json = "{\"k\":2}";
  const auto now = std::chrono::steady_clock::now();
  const auto address = platform::SocketAddr::parse("127.0.0.1:40000");
  ASSERT_TRUE(address.has_value());

  const PlayerSession s = new_player_session(5, *address, 2, record, now);
  // What a fresh session starts from: the saved point is where the next
  // move event is measured from, and the time-out counts from now.
  EXPECT_EQ(s.last_move_pos, (wire::Vec3{s.x, s.y, s.z}));
  EXPECT_EQ(s.last_seen, now);
  EXPECT_EQ(s.admitted_name, "Alice");
  EXPECT_TRUE(s.logged_in);

  PlayerRecord saved = build_player_save(s);
  // Saving may move last_seen forward, so it is only checked for not going back. It is then set to
  // the old value, so that comparing whole records covers the other fields.
  EXPECT_GE(saved.last_seen, record.last_seen);
  saved.last_seen = record.last_seen;
  EXPECT_EQ(saved, record);
}
