// Load benchmark of the player-state relay: starts the built tovrik-server on
// 127.0.0.1 with a temporary configuration and database, joins N simulated
// players at once (each its own UID), makes each send its player state R
// times a second for T seconds with all players near each other and then
// spread far apart, and runs the same near load through raw_fanout, the
// no-decode reference. Then it times the autosave of N logged-in players.
//
//   relay_load [--players N] [--rate R] [--seconds T] [--autosaves K]
//
// Defaults: N = 64 (the server's maximum), R = 30, T = 10, K = 3 autosaves
// watched on a running server (0 skips that part).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bench/load/autosave_timing.h"
#include "bench/load/flags.h"
#include "bench/load/load_driver.h"
#include "tests/support/e2e/server_process.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/paths.h"

namespace {

using namespace tovrik;
using namespace tovrik::bench;
using namespace std::chrono_literals;

struct Options {
  LoadSettings load;
  int autosaves = 3;
};

int usage() {
  std::fprintf(stderr, "usage: relay_load [--players N (1-64)] [--rate R (1-1000)] [--seconds T (1-600)] "
                       "[--autosaves K (0-10)]\n");
  return 2;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<Flag> flags = load_flags(o.load);
  flags.push_back({"--autosaves", 0, 10, [&](double v) { o.autosaves = static_cast<int>(v); }});
  if (!parse_flags(argc, argv, flags)) return std::nullopt;
  return o;
}

testing::TestServerOptions server_options(int players, int autosave_secs) {
  testing::TestServerOptions o;
  o.toml = {{"max_players", std::to_string(players)},
            {"autosave_secs", std::to_string(autosave_secs)},
            {"peer_timeout_secs", "300"},
            {"name", "\"relay load\""}};
  o.file_database = true;
  return o;
}

void print_header() {
  std::printf("%-10s %-9s %8s %9s %9s %9s %7s %7s %7s %8s %8s %8s %7s %9s\n", "layout", "relay", "sent",
              "relayed", "expected", "received", "loss", "drop-pl", "drop-rx", "p50-us", "p99-us", "max-us",
              "cpu-s", "cpu-ms/1k");
}

void print_run(const char* who, const RunFigures& f) {
  std::printf("%-10s %-9s %8llu %9llu %9llu %9llu %7llu %7llu %7llu %8.1f %8.1f %8.1f %7.2f %9.4f\n",
              std::string(layout_name(f.layout)).c_str(), who, static_cast<unsigned long long>(f.sent),
              static_cast<unsigned long long>(f.arrived), static_cast<unsigned long long>(f.expected),
              static_cast<unsigned long long>(f.received), static_cast<unsigned long long>(f.loss()),
              static_cast<unsigned long long>(f.player_socket_drops),
              static_cast<unsigned long long>(f.target_socket_drops), f.latency.p50_us, f.latency.p99_us,
              f.latency.max_us, f.cpu_seconds, f.cpu_per_1000() * 1000.0);
  std::fflush(stdout);
}

std::filesystem::path own_folder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (!parsed) return usage();
  const Options opt = *parsed;
  const LoadSettings& load = opt.load;
  std::printf("relay_load: %d players, %d states/s each, %.0f s per run, on 127.0.0.1\n", load.players,
              load.rate_hz, load.seconds);

  // The server under load.
  testing::TestServer server(server_options(load.players, 86400));
  if (!server.started()) {
    std::fprintf(stderr, "the server did not start:\n%s", server.startup_error().c_str());
    return 1;
  }
  const pid_t server_pid = server.process().pid();
  LoadDriver players(load.players, server.port());
  const JoinStorm storm = players.join_all();
  if (storm.admitted != load.players) {
    std::fprintf(stderr, "only %d of %d players were admitted (%s)\n", storm.admitted, load.players,
                 storm.refusal.c_str());
    return 1;
  }
  players.drain();

  // The reference, started now and kept idle until its turn.
  testing::ServerProcessOptions ref_options;
  ref_options.binary = (own_folder() / "raw_fanout").string();
  ref_options.args = {"--peers", std::to_string(load.players)};
  ref_options.stdin_mode = testing::StdinMode::Null;
  testing::ServerProcess reference(ref_options);
  auto banner = reference.out().wait_for(
      [](const std::string& l) { return l.rfind("[raw_fanout] listening on ", 0) == 0; }, 5s);
  const auto ref_port = banner ? testing::ServerProcess::port_of(*banner) : std::nullopt;
  if (!ref_port) {
    std::fprintf(stderr, "raw_fanout did not start (looked for it in %s)\n", ref_options.binary.c_str());
    return 1;
  }

  print_header();
  const RunFigures near = players.run(Layout::AllNear, load, server_pid);
  print_run("server", near);

  LoadDriver ref_players(load.players, *ref_port);
  ref_players.assume_ids();
  ref_players.place(Layout::AllNear);  // the reference learns its peers from their first datagram
  std::this_thread::sleep_for(200ms);
  ref_players.drain();
  const RunFigures ref = ref_players.run(Layout::AllNear, load, reference.pid());
  print_run("reference", ref);
  reference.signal(SIGTERM);
  (void)reference.wait_exit(2s);

  const RunFigures far = players.run(Layout::SpreadFar, load, server_pid);
  print_run("server", far);
  if (auto stopped = server.stop(); !stopped || !(*stopped == testing::exited_with(0)))
    std::fprintf(stderr, "note: the server did not stop cleanly\n");

  const double ratio = ref.cpu_per_1000() > 0 ? near.cpu_per_1000() / ref.cpu_per_1000() : 0;
  std::printf("\nheadline (all-near): server CPU per relayed datagram = %.2f x the reference's "
              "(target <= 1.2)\n", ratio);
  std::printf("all-near: loss %llu of %llu (%llu at the players' own sockets), p99 %.0f us (target <= 2000 us)\n",
              static_cast<unsigned long long>(near.loss()), static_cast<unsigned long long>(near.expected),
              static_cast<unsigned long long>(near.player_socket_drops), near.latency.p99_us);
  std::printf("join storm: %d players admitted in %.1f ms (%d requests sent again)\n", storm.admitted,
              storm.seconds * 1000.0, storm.requests_sent_again);

  // Autosave: the server's own save routine on a database file, timed inside.
  const auto dir = testing::make_temp_dir("tovrik-bench-autosave");
  if (auto times = time_autosaves(load.players, 20, dir)) {
    std::printf("autosave of %d players (server's save routine, file database): median %.2f ms, max %.2f ms "
                "over %d saves\n",
                load.players, times->median_ms, times->max_ms, times->saves);
  } else {
    std::printf("autosave timing failed: %s\n", times.error().chain().c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  // And the running server: every autosave (each 5 s, the shortest interval)
  // holds the worker up; a stream of Pings shows for how long.
  if (opt.autosaves > 0) {
    testing::TestServer saver(server_options(load.players, 5));
    if (!saver.started()) {
      std::fprintf(stderr, "the autosave server did not start:\n%s", saver.startup_error().c_str());
      return 1;
    }
    LoadDriver saved(load.players, saver.port());
    if (saved.join_all().admitted != load.players) {
      std::fprintf(stderr, "the autosave server did not admit every player\n");
      return 1;
    }
    saved.place(Layout::SpreadFar);
    const auto timeout = std::chrono::milliseconds(5000 * opt.autosaves + 3000);
    const WorkerStalls stalls = probe_autosave_stalls(saver.port(), saver.db_path(), opt.autosaves, timeout, 250us);
    std::printf("autosave of %d players (running server, autosave_secs = 5): worker held up", load.players);
    for (std::size_t i = 0; i < stalls.stalls_ms.size(); ++i)
      std::printf("%s %.2f ms", i ? "," : "", stalls.stalls_ms[i]);
    std::printf(" (Ping every 250 us, median round trip %.0f us, %llu of %llu answered)\n", stalls.baseline_us,
                static_cast<unsigned long long>(stalls.pongs), static_cast<unsigned long long>(stalls.pings));
    (void)saver.stop();
  }
  return 0;
}
