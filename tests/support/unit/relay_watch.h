// A watch on the relay between two players: one sends its state a hundred
// times a second, the other notes when each of those arrives (states of
// other players do not count); the longest gap between two arrivals is how
// long the server held relaying up.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/unit/test_client.h"

namespace tovrik::testing {

class RelayWatch {
  using Clock = std::chrono::steady_clock;

 public:
  RelayWatch(TestClient& sender, TestClient& receiver)
      : sender_(sender), receiver_(receiver), sender_id_(sender.session_id()) {
    sending_ = std::thread([this] {
      for (int i = 0; !stop_.load(); ++i) {
        sender_.send_state(make_state("Mover", {10.0f + static_cast<float>(i % 100), 20, 30}));
        std::this_thread::sleep_for(10ms);
      }
    });
    receiving_ = std::thread([this] {
      while (!stop_.load()) {
        auto d = receiver_.receive(50ms);
        if (!d || !(is_tvcp_kind(*d, tvcp::kKindPlayerState) || is_tvcp_kind(*d, tvcp::kKindPlayerStateRoutine)))
          continue;
        auto state = tvcp::decode_player_state(*d);
        if (!state || state->session_id != sender_id_) continue;
        std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
      }
    });
  }
  ~RelayWatch() { stop(); }

  void stop() {
    stop_ = true;
    if (sending_.joinable()) sending_.join();
    if (receiving_.joinable()) receiving_.join();
  }
  // The longest gap between arrivals from `from` on (from `from` itself to
  // the first arrival counts too).
  Clock::duration longest_gap_since(Clock::time_point from) {
    std::lock_guard lock(mutex_);
    Clock::duration longest{};
    Clock::time_point last = from;
    for (auto t : arrivals_) {
      if (t < from) continue;
      longest = std::max(longest, t - last);
      last = t;
    }
    return std::max(longest, Clock::now() - last);
  }

 private:
  TestClient& sender_;
  TestClient& receiver_;
  const std::uint32_t sender_id_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
  std::thread sending_;
  std::thread receiving_;
};

}  // namespace tovrik::testing
