// The query of one master relay: a ping for its round-trip time, then its
// server list in pages (or, when it lists no servers, its lobby list), each
// phase on a UDP socket of its own and within fixed time limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// Time limits of one query.
inline constexpr std::chrono::milliseconds kPingWait{800};
inline constexpr std::chrono::milliseconds kListDeadline{1200};
inline constexpr std::chrono::milliseconds kListResendAfter{500};
inline constexpr std::chrono::milliseconds kLobbyWindow{80};
inline constexpr std::chrono::milliseconds kMinReceiveWait{10};
inline constexpr std::chrono::milliseconds kMaxReceiveWait{120};
inline constexpr std::size_t kPingReceiveBuffer = 256;
inline constexpr std::size_t kListReceiveBuffer = 1264;

// What one relay's query yields: its status and its rows, in the relay's order.
struct RelayQueryOutcome {
  RelayStatus status;
  std::vector<ServerEntry> rows;
};

// Queries one relay. Blocks for at most about two seconds plus two address
// look-ups, and never fails: a relay that cannot be reached or answers
// nothing usable gives a status without rows.
RelayQueryOutcome query_relay(const RelayEndpoint& relay);

// A non-zero 32-bit nonce mixed from a clock value and the relay's port.
std::uint32_t make_nonce(std::uint64_t clock_value, std::uint16_t port);

// The wall-clock values the query sends: milliseconds since the Unix epoch
// for the ping (1 before the epoch), nanoseconds for the list nonce (a fixed
// non-zero value before the epoch).
std::uint64_t ping_clock_millis(std::chrono::system_clock::time_point now);
std::uint64_t list_clock_nanos(std::chrono::system_clock::time_point now);

}  // namespace tovrik::launcher
