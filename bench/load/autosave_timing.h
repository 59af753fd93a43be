// How long an autosave of N logged-in players takes, seen two ways: from the
// outside, as the worker's stall that a stream of relay-layer Pings notices
// while the running server saves; and inside, by running the server's own
// save of N sessions on a database file like the server's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "proto/error.h"

namespace tovrik::bench {

struct WorkerStalls {
  std::vector<double> stalls_ms;  // the longest waits for a Pong, furthest apart first
  std::vector<double> at_s;       // when each began, seconds into the probe
  double baseline_us = 0;         // the median round trip
  std::uint64_t pings = 0;
  std::uint64_t pongs = 0;
};

// Pings 127.0.0.1:`port` every `interval` for `duration` and returns the
// `wanted` longest round trips that lie at least `apart` from each other,
// less the median round trip.
WorkerStalls probe_worker_stalls(std::uint16_t port, std::chrono::milliseconds duration,
                                 std::chrono::microseconds interval, int wanted,
                                 std::chrono::milliseconds apart);

struct SaveTimes {
  double median_ms = 0;
  double max_ms = 0;
  int saves = 0;
};

// Logs `players` players in to a new database file under `dir` and times
// `saves` autosaves of them all.
Result<SaveTimes> time_autosaves(int players, int saves, const std::filesystem::path& dir);

}  // namespace tovrik::bench
