// A stand-in master relay for end-to-end tests: a UDP socket on 127.0.0.1 and
// a thread that records every heartbeat and unregister message a server sends
// it. It never answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/udp.h"
#include "proto/tvrl.h"

namespace tovrik::testing {

using namespace std::chrono_literals;

class FakeRelay {
 public:
  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::uint16_t port() const { return addr_.port(); }
  // "127.0.0.1:<port>", as a master_relays entry.
  std::string address() const { return addr_.to_string(); }

  // Copies of what arrived so far, in arrival order.
  std::vector<tvrl::ServerHeartbeat> heartbeats() const;
  std::vector<tvrl::ServerUnregister> unregisters() const;
  // Datagrams that did not decode as either (kept raw).
  std::size_t other_count() const;

  // Waits until at least `count` heartbeats (unregisters) have arrived.
  std::optional<tvrl::ServerHeartbeat> wait_heartbeat(std::size_t count = 1,
                                                      std::chrono::milliseconds timeout = 3s) const;
  std::optional<tvrl::ServerUnregister> wait_unregister(std::chrono::milliseconds timeout = 3s) const;

 private:
  void run();

  platform::UdpSocket socket_;
  platform::SocketAddr addr_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<tvrl::ServerHeartbeat> heartbeats_;
  std::vector<tvrl::ServerUnregister> unregisters_;
  std::size_t other_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tovrik::testing
