// The simulated players of the load benchmark: one UDP socket each on
// 127.0.0.1, a sender thread that makes every player send its player state R
// times a second, and receiver threads that take the relayed states off the
// players' sockets with the kernel's arrival time stamps.
//
// Each state a player sends carries its sequence number (word_a), the wall
// clock at sending in nanoseconds (word_c low half, word_d high half) and a
// tag of the measured run (word_e): fields the relay passes on unchanged, so
// the receivers know whose state of which run arrived and how long it took.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::bench {

using namespace std::chrono_literals;

struct LoadSettings {
  int players = 64;     // simulated players, each its own UID
  int rate_hz = 30;     // player states per second and player
  double seconds = 10;  // length of one measured run
};

// Where the players stand during a run.
enum class Layout {
  AllNear,    // all within 350 units of each other: every state goes to everybody at once
  SpreadFar,  // 1000 units apart on a grid: every pair is throttled
};
std::string_view layout_name(Layout layout);

struct JoinStorm {
  int admitted = 0;
  int requests_sent_again = 0;  // after a refusal, or when a reply did not come within a second
  double seconds = 0;           // first request to the last welcome (the last session in)
  std::string refusal;          // the first refusal text, if any
};

struct LatencySummary {
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
  std::size_t samples = 0;
};

struct RunFigures {
  Layout layout = Layout::AllNear;
  std::uint64_t sent = 0;      // states the players sent
  std::uint64_t arrived = 0;   // relayed states that reached the players' sockets (kept or dropped there)
  std::uint64_t expected = 0;  // relayed states the players should have received
  std::uint64_t received = 0;  // distinct ones they did receive
  std::uint64_t player_socket_drops = 0;  // lost to a full player socket (the bench's side)
  std::uint64_t target_socket_drops = 0;  // lost to the relaying process's full receive buffer
  LatencySummary latency;
  double cpu_seconds = 0;  // the relaying process, over the run and its drain
  double wall_seconds = 0;

  std::uint64_t loss() const { return expected > received ? expected - received : 0; }
  // CPU seconds per 1000 relayed datagrams.
  double cpu_per_1000() const { return arrived ? cpu_seconds * 1000.0 / static_cast<double>(arrived) : 0; }
};

class LoadDriver {
 public:
  // `players` sockets on 127.0.0.1 that talk to 127.0.0.1:`target_port`.
  LoadDriver(int players, std::uint16_t target_port);
  ~LoadDriver();
  LoadDriver(const LoadDriver&) = delete;
  LoadDriver& operator=(const LoadDriver&) = delete;

  int players() const { return static_cast<int>(sockets_.size()); }

  // Every player sends its join request at once (each with its own UID;
  // four players to a loopback address) and answers its accepting reply;
  // waits until every join has gone on, sending a request again 50 ms after
  // a refusal or when its reply has not come within a second.
  JoinStorm join_all(std::chrono::milliseconds timeout = 15s);
  // For a target without admission: player i is known by id i + 1.
  void assume_ids();
  // Each player sends one state at its place in `layout`, so the relay knows
  // where everybody is.
  void place(Layout layout);

  // One measured run against the relaying process `target_pid`.
  RunFigures run(Layout layout, const LoadSettings& settings, pid_t target_pid);

  // Drops what waits on the players' sockets until none has come for `quiet`.
  void drain(std::chrono::milliseconds quiet = 200ms);

 private:
  std::vector<int> sockets_;
  std::vector<std::uint16_t> ports_;
  std::uint16_t target_port_ = 0;
  std::vector<std::uint32_t> ids_;  // session id of each player
  std::uint32_t next_tag_ = 1;
  std::uint64_t uid_salt_ = 0;
};

}  // namespace tovrik::bench
