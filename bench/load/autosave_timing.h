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
  std::vector<double> stalls_ms;  // per autosave: the longest wait for a Pong just before it committed, less the median
  double baseline_us = 0;         // the median round trip
  std::uint64_t pings = 0;
  std::uint64_t pongs = 0;
};

// Pings 127.0.0.1:`port` every `every` while a connection of its own watches
// the server's database file `db_path` for commits, until `saves` commits
// have been seen or `timeout` has passed. With the players idle only the
// autosave commits, and the Ping that came in as a save began waited for
// all of it.
WorkerStalls probe_autosave_stalls(std::uint16_t port, const std::filesystem::path& db_path, int saves,
                                   std::chrono::milliseconds timeout, std::chrono::microseconds every);

struct SaveTimes {
  double median_ms = 0;
  double max_ms = 0;
  int saves = 0;
};

// Logs `players` players in to a new database file under `dir` and times
// `saves` autosaves of them all.
Result<SaveTimes> time_autosaves(int players, int saves, const std::filesystem::path& dir);

}  // namespace tovrik::bench
