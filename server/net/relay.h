// Player-state relay: a state goes at once to nearby players and to players
// whose position is not yet known, and at most twice a second per pair to
// everybody else; a newcomer gets the last state of everybody present.
#pragma once

#include <cstdint>
#include <vector>

#include "proto/tvcp_state.h"
#include "proto/wire.h"
#include "server/net/udp_server.h"
#include "server/state.h"

namespace tovrik {

// Squared distance within which a routine state goes out at once (350 units).
inline constexpr float kNearRelayDistanceSq = 122500.0f;
// Minimum gap between two throttled states of one sender to one recipient.
inline constexpr std::chrono::milliseconds kFarRelayInterval{500};

// A position is set once some component is further than 0.25 from 0.
bool position_is_set(const wire::Vec3& p);

// The flags the server relays: the client keeps bits 0, 3, 9 and 10; the
// server sets bit 1 (authority), 4 (friendly fire) and 6 (no godmode).
std::uint16_t relayed_state_flags(std::uint16_t client_flags, bool is_authority, bool friendly_fire,
                                  bool no_godmode);

// Sends one accepted, re-encoded 160-byte state of `sender_id` to the other
// sessions, throttling distant recipients of kind-2 states. Allocation-free
// once the server's scratch buffers have grown to the player count.
void broadcast_player_states(UdpServer& server, std::uint32_t sender_id, const wire::Vec3& sender_position,
                             bool is_kind1, wire::ByteView datagram, Instant now);

// The last state of every session that has one, with its flags rebuilt for
// `expected_authority`. The caller holds the state lock.
std::vector<tvcp::PlayerStateBytes> collect_player_states(const ServerState& state, bool friendly_fire,
                                                          bool no_godmode, std::uint32_t expected_authority);

}  // namespace tovrik
