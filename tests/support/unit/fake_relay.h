// A stand-in master relay for end-to-end tests: a UDP socket (127.0.0.1 by
// default) and a thread that records every datagram that arrives, with its
// instant and sender. A server's heartbeats and unregister messages are kept
// apart. By default it never answers; a RelayScript makes it answer a
// launcher's queries in one of the ways a real relay (or a broken one) does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/udp.h"
#include "proto/tvrl.h"

namespace tovrik::testing {

using namespace std::chrono_literals;

// How a fake relay answers.
struct RelayScript {
  enum class PongWay {
    Silent,      // no Pong
    AtOnce,      // the Ping's fields, at once
    Late,        // the Ping's fields, after `pong_delay`
    WrongNonce,  // at once, nonce + 1
    WrongTime,   // at once, time + 1
    OtherPort,   // at once, from a second socket of the relay's host
  };
  PongWay pong = PongWay::Silent;
  std::chrono::milliseconds pong_delay{900};

  // Sent once, in this order, in answer to the first ServerListRequest; each
  // `delay` counts from that request.
  struct Page {
    std::uint8_t index = 0;
    std::uint8_t count = 1;
    std::vector<tvrl::ServerListing> listings;
    std::chrono::milliseconds delay{0};
    bool stale_nonce = false;  // carries another nonce than the request's
  };
  std::vector<Page> pages;
  // The pages answer every ServerListRequest, not only the first.
  bool pages_every_request = false;

  // The answer to every LobbyListRequest, after `lobby_delay`.
  std::optional<std::vector<tvrl::LobbyRecord>> lobbies;
  std::chrono::milliseconds lobby_delay{0};

  // Answers every ServerListRequest with one page listing the servers whose
  // heartbeats arrived (the latest of each, unregistered ones left out), with
  // a blank public address filled in from the heartbeat's sender and port.
  bool list_heartbeats = false;
  std::uint8_t heartbeat_region = tvrl::kRegionLan;

  // Precedes every answer with a datagram longer than any receive buffer.
  bool oversized_first = false;
};

// One datagram that arrived.
struct RelayArrival {
  std::chrono::steady_clock::time_point at;
  platform::SocketAddr from;
  tvrl::RelayMessage message;
};

class FakeRelay {
 public:
  FakeRelay();
  explicit FakeRelay(RelayScript script, std::string_view bind_addr = "127.0.0.1:0");
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::uint16_t port() const { return addr_.port(); }
  // "127.0.0.1:<port>", as a master_relays or custom relay entry.
  std::string address() const { return addr_.to_string(); }

  // Copies of what arrived so far, in arrival order.
  std::vector<tvrl::ServerHeartbeat> heartbeats() const;
  std::vector<tvrl::ServerUnregister> unregisters() const;
  std::vector<RelayArrival> arrivals() const;
  // Datagrams that were neither a heartbeat nor an unregister message.
  std::size_t other_count() const;

  // Waits until at least `count` heartbeats (unregisters) have arrived.
  std::optional<tvrl::ServerHeartbeat> wait_heartbeat(std::size_t count = 1,
                                                      std::chrono::milliseconds timeout = 3s) const;
  std::optional<tvrl::ServerUnregister> wait_unregister(std::chrono::milliseconds timeout = 3s) const;

 private:
  FakeRelay(RelayScript script, std::string_view bind_addr, bool answers);

  struct Outgoing {
    std::chrono::steady_clock::time_point due;
    wire::Bytes bytes;
    platform::SocketAddr to;
    bool from_other_port = false;
  };

  void run();
  void answer(const RelayArrival& arrival);
  void send_later(const tvrl::RelayMessage& message, const platform::SocketAddr& to,
                  std::chrono::milliseconds delay, bool from_other_port = false);
  void send_oversized(const platform::SocketAddr& to);
  void flush_due();
  std::vector<tvrl::ServerListing> heartbeat_listings() const;

  RelayScript script_;
  bool answers_ = false;
  platform::UdpSocket socket_;
  platform::UdpSocket other_socket_;
  platform::SocketAddr addr_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<tvrl::ServerHeartbeat> heartbeats_;
  std::vector<platform::SocketAddr> heartbeat_senders_;
  std::vector<tvrl::ServerUnregister> unregisters_;
  std::vector<RelayArrival> arrivals_;
  std::size_t other_ = 0;
  bool list_requested_ = false;
  std::vector<Outgoing> outgoing_;  // touched by the relay thread only
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tovrik::testing
