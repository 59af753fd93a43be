// Forged traffic for the flood benchmark: datagrams that each come from a
// loopback address never used before (127.10.0.1, 127.10.0.2, ...), as a
// sender that forges its source address would send them, at a steady rate,
// on a thread of its own. Nothing they are sent back is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace tovrik::bench {

enum class ForgedKind {
  JoinRequests,  // TVSA join requests, each with its own UID
  PlayerStates,  // TVCP player states: joins without a request
};

class ForgedTraffic {
 public:
  // Starts sending to 127.0.0.1:`port`, `per_second` datagrams a second.
  ForgedTraffic(std::uint16_t port, ForgedKind kind, int per_second);
  ~ForgedTraffic();
  ForgedTraffic(const ForgedTraffic&) = delete;
  ForgedTraffic& operator=(const ForgedTraffic&) = delete;

  // Stops sending; returns how many datagrams went out and at what rate.
  void stop();
  std::uint64_t sent() const { return sent_.load(); }
  double achieved_per_second() const { return achieved_; }

 private:
  void run(std::uint16_t port, ForgedKind kind, int per_second);

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  double achieved_ = 0;
  std::thread thread_;
};

}  // namespace tovrik::bench
