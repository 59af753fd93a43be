// The server killed outright (SIGKILL) while it saves its players again and
// again: the database it leaves must be sound and hold every player's last
// committed state, and a server started on it again must give it back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "proto/tvcp_game.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteady = 24;   // stay connected: only the autosave writes their rows
constexpr int kChurners = 4;  // come and go: a login at each join, a save at each leave
constexpr auto kAutosave = 5s;

// Player i's state number k stands at (x_i, base + k, 30), so the stored y
// tells which of its states was saved.
constexpr float kSteadyBaseY = 2000.0f;
constexpr float kChurnBaseY = 3000.0f;
float steady_x(int i) { return 1000.0f * static_cast<float>(i + 1); }  // far apart: throttled relay
float churn_x(int c) { return -1000.0f * static_cast<float>(c + 1); }
std::string steady_uid(int i) { return cat("c0a5e5", i < 10 ? "0" : "", i, "000000000000000000000000"); }
std::string churn_uid(int c) { return cat("c4a2e0", c, "0000000000000000000000000"); }

struct Row {
  float x = 0;
  float y = 0;
};

// A connection of our own on the server's database file.
class DbReader {
 public:
  explicit DbReader(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 2000);
    sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
  }
  ~DbReader() { sqlite3_close(db_); }
  bool ok() const { return db_ != nullptr; }

  std::map<std::string, Row> rows() const {
    std::map<std::string, Row> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT player_uid, last_x, last_y FROM players", -1, &st, nullptr) != SQLITE_OK)
      return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* uid = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out[uid ? uid : ""] = Row{static_cast<float>(sqlite3_column_double(st, 1)),
                                static_cast<float>(sqlite3_column_double(st, 2))};
    }
    sqlite3_finalize(st);
    return out;
  }

  std::vector<std::string> column(const char* sql) const {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return {"cannot prepare"};
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out.emplace_back(text ? text : "");
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(Crash, KilledWhileSavingLeavesASoundDatabaseWithEveryCommittedState) {
  TestServer server({.toml = {{"max_players", "32"},
                              {"autosave_secs", "5"},
                              {"peer_timeout_secs", "120"}},
                     .file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();

  std::vector<std::unique_ptr<TestClient>> steady;
  for (int i = 0; i < kSteady; ++i) {
    steady.push_back(server.joined_client(steady_uid(i), cat("Steady", i)));
    ASSERT_TRUE(steady.back()) << "steady player " << i;
  }

  // What each player sent last, and what the watcher saw committed.
  std::mutex mutex;
  std::map<std::string, float> last_sent_y;
  std::map<std::string, float> seen_committed_y;
  std::atomic<bool> running{true};

  std::thread movers([&] {
    for (int k = 1; running.load(); ++k) {
      for (int i = 0; i < kSteady; ++i) {
        const float y = kSteadyBaseY + static_cast<float>(k);
        steady[i]->send_state(make_state(cat("Steady", i), {steady_x(i), y, 30}));
        std::lock_guard lock(mutex);
        last_sent_y[steady_uid(i)] = y;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  std::thread churn([&] {
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int c = 0; c < kChurners; ++c) clients.push_back(server.client());
    for (int k = 1; running.load(); ++k) {
      for (int c = 0; c < kChurners && running.load(); ++c) {
        auto reply = clients[c]->join(churn_uid(c), cat("Churn", c), 0, 0, 1s);
        if (!reply || reply->reply.status != tvsa::kStatusAdmitted) continue;
        const float y = kChurnBaseY + static_cast<float>(k);
        clients[c]->send_state(make_state(cat("Churn", c), {churn_x(c), y, 30}));
        {
          std::lock_guard lock(mutex);
          last_sent_y[churn_uid(c)] = y;
        }
        std::this_thread::sleep_for(10ms);
        clients[c]->send_leave();  // the session end saves the player
      }
      for (auto& cl : clients) (void)cl->receive_all(1ms);
    }
  });

  // The watcher reads the committed rows all the time; an autosave shows as
  // every steady player's row moving at once.
  DbReader watcher(server.db_path());
  ASSERT_TRUE(watcher.ok());
  std::map<std::string, Row> previous = watcher.rows();
  const auto give_up = Clock::now() + 2 * kAutosave + 5s;
  std::optional<Clock::time_point> kill_at;
  std::mt19937 rng(std::random_device{}());
  while (Clock::now() < give_up) {
    if (kill_at && Clock::now() >= *kill_at) break;
    auto rows = watcher.rows();
    int moved = 0;
    for (int i = 0; i < kSteady; ++i) {
      auto now = rows.find(steady_uid(i));
      auto before = previous.find(steady_uid(i));
      if (now != rows.end() && before != previous.end() && now->second.y != before->second.y) ++moved;
    }
    {
      std::lock_guard lock(mutex);
      for (const auto& [uid, row] : rows) seen_committed_y[uid] = row.y;
    }
    // Kill as the next autosave falls due, within a few milliseconds.
    if (moved >= kSteady / 2 && !kill_at)
      kill_at = Clock::now() + kAutosave - 8ms + std::chrono::microseconds(rng() % 8000);
    previous = std::move(rows);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(kill_at) << "no autosave was seen";
  server.process().signal(SIGKILL);
  auto killed = server.process().wait_exit(5s);
  running = false;
  movers.join();
  churn.join();
  ASSERT_TRUE(killed);
  EXPECT_EQ(*killed, killed_by(SIGKILL)) << describe(*killed);

  // The database is sound.
  {
    DbReader after(server.db_path());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(after.column("PRAGMA foreign_key_check"), std::vector<std::string>{});

    // Every player is there, at a place it really sent, and no older than
    // what had been seen committed before the kill.
    const auto rows = after.rows();
    std::lock_guard lock(mutex);
    int newer_than_seen = 0;
    auto check = [&](const std::string& uid, float x, float base_y) {
      auto it = rows.find(uid);
      ASSERT_NE(it, rows.end()) << uid << " lost its row";
      EXPECT_EQ(it->second.x, x) << uid;
      const float y = it->second.y;
      if (y == 0) return;  // not saved yet (only a churner that never left can be)
      EXPECT_EQ(y, std::floor(y)) << uid << ": a torn value";
      EXPECT_GT(y, base_y) << uid;
      EXPECT_LE(y, last_sent_y[uid]) << uid << ": a state it never sent";
      EXPECT_GE(y, seen_committed_y[uid]) << uid << ": a committed state was lost";
      if (y > seen_committed_y[uid]) ++newer_than_seen;
    };
    for (int i = 0; i < kSteady; ++i) {
      check(steady_uid(i), steady_x(i), kSteadyBaseY);
      EXPECT_NE(rows.at(steady_uid(i)).y, 0.0f) << "an autosave was seen, yet player " << i << " was never saved";
    }
    for (int c = 0; c < kChurners; ++c) check(churn_uid(c), churn_x(c), kChurnBaseY);
    std::printf("crash: killed as the next autosave fell due; %d row(s) newer than the watcher had seen\n",
                newer_than_seen);
  }

  // A server started on the same files opens them and gives a returning
  // player its saved place.
  ServerProcessOptions again;
  again.args = {"--config", "server.toml"};
  again.working_dir = server.dir();
  ServerProcess restarted(again);
  auto addr = restarted.wait_listening(15s);
  ASSERT_TRUE(addr) << "the server did not start on the killed database";
  const auto port = ServerProcess::port_of(*addr);
  ASSERT_TRUE(port);
  float stored_y = 0;
  {
    DbReader now(server.db_path());
    stored_y = now.rows()[steady_uid(0)].y;
  }
  TestClient returning(*port);
  auto reply = returning.join(steady_uid(0), "Steady0");
  ASSERT_TRUE(reply && reply->reply.status == tvsa::kStatusAdmitted);
  auto teleport = returning.receive_game(tvcp::Teleport::kNumber);
  ASSERT_TRUE(teleport) << "no teleport to the saved place";
  const auto& to = std::get<tvcp::Teleport>(teleport->body);
  EXPECT_EQ(to.x, steady_x(0));
  EXPECT_EQ(to.y, stored_y);
  EXPECT_EQ(to.z, 30.0f);
  restarted.send_line("stop");
  auto stopped = restarted.wait_exit(15s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, exited_with(0));
  EXPECT_EQ(sanitizer_reports(restarted), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovrik::testing
