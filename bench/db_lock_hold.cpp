// How long the worker is held when another process keeps the database
// locked (a second connection with an open write transaction, as an
// operator's sqlite3 shell leaves it): N players leave one after another,
// one is banned from the console, and the autosave (every 5 s) comes while
// the lock is held. After each step a relay Ping times how long the worker
// took to answer; a stream of Pings every 10 ms over the autosave gives its
// longest gap.
//
//   db_lock_hold [--server PATH] [--players N]
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include "bench/load/flags.h"
#include "proto/tvrl.h"
#include "tests/support/e2e/test_server.h"

namespace {

using namespace tovrik;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Seconds until the server answers one Ping.
double ping(testing::TestClient& prober, std::uint32_t nonce) {
  const auto sent = Clock::now();
  prober.send_raw(tvrl::encode_relay_message(tvrl::Ping{nonce, nonce}));
  auto pong = prober.receive_matching(
      [&](wire::ByteView d) {
        auto m = tvrl::decode_relay_message(d);
        auto* p = std::get_if<tvrl::Pong>(&m);
        return p && p->nonce == nonce;
      },
      30s);
  if (!pong) return 30;
  return std::chrono::duration<double>(Clock::now() - sent).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  int players = 5;
  const std::vector<bench::Flag> flags = {
      {.name = "--server", .set_text = [&](const std::string& v) { binary = v; }},
      {"--players", 1, 60, [&](double v) { players = static_cast<int>(v); }},
  };
  if (!bench::parse_flags(argc, argv, flags)) {
    std::fprintf(stderr, "usage: db_lock_hold [--server PATH] [--players N (1-60)]\n");
    return 2;
  }
  testing::TestServer server({.toml = {{"autosave_secs", "5"}}, .file_database = true, .binary = binary});
  if (!server.started()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  std::vector<std::unique_ptr<testing::TestClient>> clients;
  for (int i = 0; i <= players; ++i) {
    clients.push_back(server.joined_client(cat("db10c4", 10000 + i, "0000000000000000000000"), cat("P", i)));
    if (!clients.back()) return 1;
  }
  auto prober = server.client();
  std::uint32_t nonce = 1;
  ping(*prober, nonce++);

  sqlite3* other = nullptr;
  if (sqlite3_open_v2(server.db_path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot lock the database\n");
    return 1;
  }
  std::vector<double> leaves;
  const auto first_leave = Clock::now();
  for (int i = 0; i < players; ++i) {
    clients[i]->send_leave();
    leaves.push_back(ping(*prober, nonce++));
  }
  const double all_leaves = std::chrono::duration<double>(Clock::now() - first_leave).count();
  server.console(cat("ban ", cat("db10c4", 10000 + players, "0000000000000000000000"), " locked"));
  std::this_thread::sleep_for(200ms);
  const double ban = ping(*prober, nonce++);
  // Across the next autosave: the longest answer of a Ping every 10 ms.
  double autosave = 0;
  for (const auto until = Clock::now() + 6s; Clock::now() < until;) {
    autosave = std::max(autosave, ping(*prober, nonce++));
    std::this_thread::sleep_for(10ms);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  std::printf("Worker held while another connection keeps the database locked (%d players leave)\n", players);
  std::printf("  first leave            %8.3f s\n", leaves.front());
  std::printf("  worst later leave      %8.3f s\n",
              leaves.size() > 1 ? *std::max_element(leaves.begin() + 1, leaves.end()) : 0.0);
  std::printf("  all %2d leaves          %8.3f s\n", players, all_leaves);
  std::printf("  console ban            %8.3f s\n", ban);
  std::printf("  longest Ping over an autosave %8.3f s\n", autosave);
  int db_lines = 0;
  for (const auto& l : server.process().out().all())
    if (l.rfind("[db] ", 0) == 0) ++db_lines;
  std::printf("  [db] log lines         %8d\n", db_lines);
  return 0;
}
