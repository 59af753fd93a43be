// Sessions whose address has not yet shown that it receives.
//
// A join request can carry a forged source address, and what the server sends
// back (the welcome with every other player's state and records, relayed
// traffic, script messages) would then land on a third party. Until a
// datagram of the session comes back from its address, the server sends that
// address at most three times the bytes it has received from it (the join
// reply goes in any case) and holds the rest, in order, for the moment the
// peer speaks. A session whose address stays silent loses its place after
// kSilentSessionLimit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/udp.h"
#include "proto/wire.h"

namespace tovrik {

struct UdpServer;

inline constexpr std::size_t kUnprovenSendFactor = 3;
// Enough for the largest welcome (63 players with a state and three kind-6
// records of the longest size each); what comes beyond is dropped.
inline constexpr std::size_t kMaxHeldBytes = 512 * 1024;
inline constexpr std::chrono::seconds kSilentSessionLimit{10};

// A new session from this address; `received_bytes` is what asked for it.
void track_unproven_peer(UdpServer& server, const platform::SocketAddr& address, std::uint32_t session_id,
                         std::size_t received_bytes, std::chrono::steady_clock::time_point now);
// Another request from an address that has not proved itself yet.
void credit_unproven_peer(UdpServer& server, const platform::SocketAddr& address, std::size_t received_bytes);

// One datagram to one address: at once, unless the address is an unproven
// peer whose allowance it would pass; then it is held.
void send_gated(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram);
// The join reply: always sent, and counted against the allowance.
void send_charged(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram);
// One datagram to many addresses: the proven ones in one batch, the others
// through send_gated. Reorders `targets`.
void send_gated_many(UdpServer& server, wire::ByteView datagram, std::vector<platform::SocketAddr>& targets);

// A datagram of the session came from the address: it has proved that it
// receives, and what was held goes out, in order.
void prove_peer(UdpServer& server, const platform::SocketAddr& address);
// The session has ended: what was held is dropped.
void forget_unproven_peer(UdpServer& server, const platform::SocketAddr& address);
// Sessions whose address has been silent since the join for kSilentSessionLimit.
std::vector<std::uint32_t> silent_sessions(const UdpServer& server, std::chrono::steady_clock::time_point now);

}  // namespace tovrik
