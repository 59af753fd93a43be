/*
 * Sends a running server on loopback a steady stream of datagrams, each from a new socket bound to
 * another 127.x address. A thread started by the constructor does the sending, and an atomic flag
 * ends it. The datagram's index picks both its source address and, for join requests, its player
 * uid.
 */
#include "bench/load/forged_traffic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "proto/admission.h"
#include "proto/tvcp_state.h"
#include "tests/support/unit/test_client.h"

namespace tovrik::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The i-th address never used before: 127.10.0.1 onwards, skipping .0 and .255.
in_addr_t fresh_address(std::uint64_t i) {
  const std::uint32_t c = static_cast<std::uint32_t>(i % 254) + 1;
  const std::uint32_t b = static_cast<std::uint32_t>((i / 254) % 256);
  const std::uint32_t a = 10 + static_cast<std::uint32_t>((i / (254 * 256)) % 200);
  return htonl((127u << 24) | (a << 16) | (b << 8) | c);
}

wire::Bytes forged_datagram(ForgedKind kind, std::uint64_t i) {
  if (kind == ForgedKind::JoinRequests) {
    tvsa::JoinRequest request;
    char uid[33];
    // Four fixed digits and 28 padded ones make 32, which with the terminator fills the buffer
    // exactly.
    std::snprintf(uid, sizeof uid, "f0f0%028llx", static_cast<unsigned long long>(i));
    request.player_uid = uid;
    request.display_name = "Forged";
    return testing::encode_join_request(request);
  }
  const auto state = tvcp::encode_player_state(testing::make_state("Forged", {10, 20, 30}));
  return wire::Bytes(state.begin(), state.end());
}

}  // namespace

ForgedTraffic::ForgedTraffic(std::uint16_t port, ForgedKind kind, int per_second)
    : thread_([this, port, kind, per_second] { run(port, kind, per_second); }) {}

ForgedTraffic::~ForgedTraffic() { stop(); }

// May be called more than once, as the destructor calls it again: a joined thread is no longer
// joinable.
void ForgedTraffic::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ForgedTraffic::run(std::uint16_t port, ForgedKind kind, int per_second) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const auto start = Clock::now();
  std::uint64_t i = 0;
  while (!stop_.load()) {
    // Catch up with the rate, then wait a millisecond.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto due = static_cast<std::uint64_t>(elapsed * per_second);
    // Sends whatever the clock says is missing: at 1000 a second, 2.5 s in, the index runs up to
    // 2500. An index whose socket or bind fails is passed over, not retried.
    for (; i < due && !stop_.load(); ++i) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = fresh_address(i);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
        const wire::Bytes d = forged_datagram(kind, i);
        if (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++sent_;
      }
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Written as the thread ends, so the rate is there to read once stop() has returned.
  achieved_ = seconds > 0 ? static_cast<double>(sent_.load()) / seconds : 0;
}

}  // namespace tovrik::bench
