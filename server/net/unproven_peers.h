// Joins whose address has not yet shown that it receives.
//
// A join request can carry a forged source address. So a request that passes
// the checks the server can make in memory gets its accepting reply and a
// place, and nothing more: no database work, no welcome, no script event.
// Only when a datagram of the session comes back from that address does the
// join go on (the player's record is loaded, the checks that need the
// database are made, the welcome goes out and the scripts hear of it). Until
// then the join is not a session: it is not relayed to, counted or listed.
// A join whose address stays silent is dropped after kUnprovenJoinLimit, or
// sooner when a newer join needs its place on a full server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"

namespace tovrik {

struct UdpServer;

struct UnprovenJoin {
  std::uint32_t session_id = 0;
  std::string player_uid;    // the effective UID
  std::string display_name;  // trimmed, or "Player{id}"
  std::string ip;            // IP text of the address
  std::uint8_t join_mode = 0;
  bool asked_by_request = true;  // a join request, not a player state
  std::chrono::steady_clock::time_point since{};
};

// Joins waiting for this address (IP text) to speak, over all its ports.
std::size_t unproven_joins_from(const UdpServer& server, std::string_view ip);
// Whether a waiting join holds this session id.
bool holds_unproven_session_id(const UdpServer& server, std::uint32_t session_id);
// The address of the join that has waited longest, none when none waits.
std::optional<platform::SocketAddr> oldest_unproven_join(const UdpServer& server);
// Drops the joins that have waited kUnprovenJoinLimit or longer.
void drop_silent_unproven_joins(UdpServer& server, std::chrono::steady_clock::time_point now);

}  // namespace tovrik
