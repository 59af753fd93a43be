/*
 * Measures what an autosave costs, once from outside a running server and once inside this
 * process. The outside probe runs three threads together: one polls the database file for commits,
 * one sends timestamped Pings, and the calling thread collects the Pongs. All of them read the
 * same steady clock, so once both helpers are joined, each commit can be matched with the round
 * trips of the Pings sent shortly before it. The inside measurement fills a server state with
 * logged-in sessions and times the save call alone.
 */
#include "bench/load/autosave_timing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/udp.h"
#include "proto/tvrl.h"
#include "server/config.h"
#include "server/db/database.h"
#include "server/db/players.h"
#include "server/net/autosave.h"
#include "server/state.h"

namespace tovrik::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Works on a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

WorkerStalls probe_autosave_stalls(std::uint16_t port, const std::filesystem::path& db_path, int saves,
                                   std::chrono::milliseconds timeout, std::chrono::microseconds every) {
  WorkerStalls out;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(port);
  sockaddr_in local = target;
  local.sin_port = 0;
  // With a 20 ms limit on each recv, the receive loop gets to look at its end condition even when
  // no Pong arrives.
  timeval tv{0, 20000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sqlite3* db = nullptr;
  // Connecting the datagram socket lets send go without an address and keeps out datagrams from
  // other senders.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 ||
      sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so it is closed here too; closing a
    // null one does nothing.
    sqlite3_close(db);
    ::close(fd);
    return out;
  }

  // The commits, as the watcher sees them (within a millisecond).
  std::vector<std::int64_t> commits;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // SQLite changes this number when a different connection commits, so polling it needs no
    // knowledge of the tables. A failed read gives -1.
    auto data_version = [&]() -> std::int64_t {
      sqlite3_stmt* st = nullptr;
      std::int64_t v = -1;
      if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
      return v;
    };
    const auto give_up = Clock::now() + timeout;
    std::int64_t seen = data_version();
    while (static_cast<int>(commits.size()) < saves && Clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
      const std::int64_t v = data_version();
      // A failed read must not pass for a commit. Two commits between polls are seen as one change
      // and counted once.
      if (v != seen && v != -1) {
        commits.push_back(steady_ns());
        seen = v;
      }
    }
    // Keeps the Pings flowing a little past the last commit before both other loops are told to
    // end.
    std::this_thread::sleep_for(50ms);
    done = true;
  });

  std::atomic<std::uint64_t> pings{0};
  std::thread sender([&] {
    const auto t0 = Clock::now();
    for (std::uint32_t nonce = 1; !done.load(); ++nonce) {
      const auto bytes = tvrl::encode_relay_message(tvrl::Ping{nonce, static_cast<std::uint64_t>(steady_ns())});
      (void)::send(fd, bytes.data(), bytes.size(), 0);
      pings.fetch_add(1, std::memory_order_relaxed);
      // Due times count from t0, so a late wake-up does not shift the later Pings: with 500 us
      // between them, the third is due at 1000 us.
      std::this_thread::sleep_until(t0 + every * nonce);
    }
  });

  struct Sample {
    std::int64_t sent_ns;
    std::int64_t rtt_ns;
  };
  std::vector<Sample> samples;
  std::uint8_t buf[2048];
  auto quiet_since = Clock::now();
  // Runs on after the watcher is done until 200 ms pass without a datagram, so that late Pongs
  // still count.
  while (!done.load() || Clock::now() - quiet_since < 200ms) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    const std::int64_t now = steady_ns();
    if (n <= 0) continue;
    quiet_since = Clock::now();
    auto message = tvrl::decode_relay_message(wire::ByteView(buf, static_cast<std::size_t>(n)));
    if (auto* pong = std::get_if<tvrl::Pong>(&message)) {
      const auto sent = static_cast<std::int64_t>(pong->timestamp);
      samples.push_back({sent, now - sent});
    }
  }
  // The commit list has no lock: it may be read here only because the watcher has ended. The
  // sender must end before its socket is closed.
  watcher.join();
  sender.join();
  sqlite3_close(db);
  ::close(fd);

  out.pings = pings.load();
  out.pongs = samples.size();
  std::vector<double> rtts;
  for (const auto& s : samples) rtts.push_back(static_cast<double>(s.rtt_ns));
  const double base = median(rtts);
  out.baseline_us = base / 1000.0;
  constexpr std::int64_t kBefore = 30'000'000;  // far longer than a save
  // A commit at 100 ms looks at answered Pings sent from 70 to 100 ms. If the longest took 5 ms
  // and the median is 0.2 ms, the stall is 4.8 ms; with no such Ping it is 0.
  for (std::int64_t c : commits) {
    std::int64_t longest = 0;
    for (const auto& s : samples)
      if (s.sent_ns >= c - kBefore && s.sent_ns <= c) longest = std::max(longest, s.rtt_ns);
    out.stalls_ms.push_back(std::max(0.0, static_cast<double>(longest) - base) / 1e6);
  }
  return out;
}

Result<SaveTimes> time_autosaves(int players, int saves, const std::filesystem::path& dir) {
  auto db = open_file_database((dir / "autosave.db").string());
  if (!db) return std::move(db).error().context("opening the autosave database");
  ServerConfig config = default_server_config();
  config.max_players = static_cast<std::uint16_t>(players);
  ServerStateHandle handle = share_server_state(new_server_state(config, std::move(*db)));
  {
    std::lock_guard lock(handle->mutex);
    auto& st = handle->state;
    const auto address = platform::SocketAddr::parse("127.0.0.1:40000");
    for (int i = 0; i < players; ++i) {
      const std::string uid = cat("autosave-player-", i);
      auto login = login_player(st.database, uid, cat("saver", i));
      if (!login) return std::move(login).error().context("logging a player in");
      PlayerSession s = new_player_session(static_cast<std::uint32_t>(i + 1), *address, 1,
                                           std::move(login->record), Clock::now());
      st.sessions.emplace(s.id, std::move(s));
    }
  }
  std::vector<double> ms;
  for (int k = 0; k < saves; ++k) {
    {
      std::lock_guard lock(handle->mutex);
      // Gives each session new values before each save: in round k = 2, session 3 moves to x = 23.
      for (auto& [id, s] : handle->state.sessions) {
        s.x = static_cast<float>(k * 10 + id);
        s.cash += 1;
      }
    }
    // The clock starts after the lock is released, so the edits above are not part of the time.
    const auto t0 = Clock::now();
    autosave_players(handle);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  SaveTimes out;
  out.saves = saves;
  out.median_ms = median(ms);
  out.max_ms = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  return out;
}

}  // namespace tovrik::bench
