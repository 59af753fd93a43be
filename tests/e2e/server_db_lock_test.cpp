// A database another process holds locked (an operator's sqlite3 shell with
// an open write transaction): the worker waits only briefly, keeps every save
// and ban it could not write, and writes them with the next autosave or at
// shutdown; the log says so once per stall. And the session ends of one
// worker step cost one commit together.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/db/players.h"
#include "server/net/udp_server.h"
#include "tests/server/fixtures/in_process_server.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A second connection on the server's database file.
class OtherConnection {
 public:
  explicit OtherConnection(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~OtherConnection() { sqlite3_close(db_); }
  // Takes the write lock and keeps it until commit().
  bool begin_write() { return exec("BEGIN IMMEDIATE"); }
  bool commit() { return exec("COMMIT"); }

 private:
  bool exec(const char* sql) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << (message ? message : "?");
    sqlite3_free(message);
    return ok;
  }
  sqlite3* db_ = nullptr;
};

// Seconds from now until the server answers a Ping: how long the worker is held.
double ping_seconds(const TestServer& server, std::uint32_t nonce) {
  const auto sent = Clock::now();
  EXPECT_TRUE(answers_ping(server, nonce, 15s)) << "no answer to ping " << nonce;
  return std::chrono::duration<double>(Clock::now() - sent).count();
}

std::string uid_of(int i) { return cat("10cced00000000000000000000000", 100 + i); }

// Five players leave and one is banned while the lock is held: the worker
// answers at once after each, the log has one line for the stall, and the
// autosave after the lock is released writes all of it.
TEST(DatabaseLock, SavesAndBansWaitForTheNextAutosaveWithoutHoldingTheWorker) {
  TestServer server({.toml = {{"autosave_secs", "5"}}, .file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  std::vector<std::unique_ptr<TestClient>> players;
  for (int i = 0; i < 6; ++i) {
    players.push_back(server.joined_client(uid_of(i), cat("Locked", i)));
    ASSERT_TRUE(players.back()) << i;
    players.back()->send_state(make_state(cat("Locked", i), {100.0f + static_cast<float>(i), 50, 30}));
  }
  ASSERT_LT(ping_seconds(server, 1), 2.0);  // every state above has been taken in

  OtherConnection other(server.db_path());
  ASSERT_TRUE(other.begin_write());
  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    players[i]->send_leave();
    worst = std::max(worst, ping_seconds(server, 10 + static_cast<std::uint32_t>(i)));
  }
  server.console(cat("ban ", uid_of(5), " locked out"));
  // The operator is told the ban is kept.
  EXPECT_EQ(server.process().err().wait_for([](const std::string& l) { return l.rfind("[ban] ", 0) == 0; }, 5s),
            "[ban] failed: database is locked (the ban is kept for the next autosave)");
  worst = std::max(worst, ping_seconds(server, 20));
  // One wait of the short busy time-out at most, where each write waited 5 s.
  EXPECT_LT(worst, 1.0);
  EXPECT_EQ(server.process().out().count_starting("[db] "), 1) << "one line for the whole stall";
  EXPECT_EQ(server.process().out().count_starting("[db] session-end save failed: "), 1);

  // The banned player stays out meanwhile.
  auto back = server.client("127.0.0.2");
  auto refused = back->join(uid_of(5), "Locked5");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reply.text, "Banned: locked out");

  // An autosave while still locked keeps everything (and says nothing more).
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(server.process().out().count_starting("[db] "), 1);
  ASSERT_TRUE(other.commit());
  EXPECT_TRUE(server.process().out().wait_for(
      [](const std::string& l) {
        return l == "[db] the database takes writes again: 6 held player save(s) and 1 ban(s) written";
      },
      8s));

  Database db = server.open_database();
  for (int i = 0; i < 6; ++i) {
    auto row = fetch_player(db, uid_of(i));
    ASSERT_TRUE(row.ok() && row->has_value()) << i;
    EXPECT_EQ((*row)->last_x, 100.0 + i) << "player " << i;
  }
  auto banned = fetch_player(db, uid_of(5));
  ASSERT_TRUE(banned.ok() && banned->has_value());
  EXPECT_TRUE((*banned)->banned);
  EXPECT_EQ((*banned)->ban_reason, "locked out");
}

// The lock is still held when the server stops: the final save waits for it
// and writes what was kept.
TEST(DatabaseLock, TheFinalSaveWritesWhatWasKept) {
  TestServer server({.file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto leaver = server.joined_client(uid_of(0), "Leaver");
  auto stayer = server.joined_client(uid_of(1), "Stayer");
  ASSERT_TRUE(leaver && stayer);
  leaver->send_state(make_state("Leaver", {300, 50, 30}));
  stayer->send_state(make_state("Stayer", {400, 50, 30}));
  ASSERT_LT(ping_seconds(server, 1), 2.0);

  OtherConnection other(server.db_path());
  ASSERT_TRUE(other.begin_write());
  leaver->send_leave();
  ASSERT_LT(ping_seconds(server, 2), 2.0);
  server.console("stop");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(other.commit());
  auto status = server.process().wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);

  Database db = server.open_database();
  for (auto [i, x] : {std::pair{0, 300.0}, std::pair{1, 400.0}}) {
    auto row = fetch_player(db, uid_of(i));
    ASSERT_TRUE(row.ok() && row->has_value()) << i;
    EXPECT_EQ((*row)->last_x, x) << "player " << i;
  }
}

int count_commit(void* commits) {
  ++*static_cast<int*>(commits);
  return 0;
}

// One chat command kicks five players: their saves go in one transaction.
TEST(DatabaseLock, SessionEndsOfOneStepAreSavedInOneTransaction) {
  InProcessServer h({.resources = {{"kicker", R"(
commands.register('kickall', 'kicks the others', function(p)
  for _, q in ipairs(players.all()) do
    if q.id ~= p.id then players.kick(q.id, 'bye') end
  end
end)
)"}}});
  const Instant t0 = Clock::now();
  auto caller = h.join(uid_of(0), "Caller", t0);
  std::vector<std::unique_ptr<TestClient>> others;
  for (int i = 1; i <= 5; ++i) others.push_back(h.join(uid_of(i), cat("Other", i), t0));
  ASSERT_TRUE(caller);
  h.pump(t0);  // what the clients sent after their joins
  sqlite3* raw = h.server().state->state.database.handle();
  int commits = 0;
  sqlite3_commit_hook(raw, count_commit, &commits);
  caller->send_chat("/kickall");
  EXPECT_EQ(h.pump(t0 + 1s), 1);
  sqlite3_commit_hook(raw, nullptr, nullptr);
  EXPECT_EQ(commits, 1);
  {
    std::lock_guard lock(h.server().state->mutex);
    EXPECT_EQ(h.server().state->state.sessions.size(), 1u);
    EXPECT_TRUE(h.server().state->state.held_writes.saves.empty());
  }
}

// A newer join with the same UID ends the older session and logs in within
// one step, before the older one's save is written: the new session starts
// from that save, not from the older row.
TEST(DatabaseLock, ATakeoverInOneStepStartsFromTheSaveNotYetWritten) {
  InProcessServer h;
  const Instant t0 = Clock::now();
  auto first = h.join(uid_of(0), "Mover", t0);
  ASSERT_TRUE(first);
  h.pump(t0);
  first->send_state(make_state("Mover", {321, 54, 30}));
  ASSERT_EQ(h.pump(t0 + 1s), 1);
  auto second = h.join(uid_of(0), "Mover", t0 + 2s);
  ASSERT_TRUE(second);
  std::lock_guard lock(h.server().state->mutex);
  const auto& sessions = h.server().state->state.sessions;
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.begin()->second.x, 321.0f);
  EXPECT_EQ(sessions.begin()->second.y, 54.0f);
}

}  // namespace
}  // namespace tovrik::testing
