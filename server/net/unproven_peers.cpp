/*
 * Searches and prunes the waiting joins by linear scans, since the map is keyed by socket address
 * and not by IP text, session id or age.
 */
#include "server/net/unproven_peers.h"

#include "server/net/limits.h"
#include "server/net/udp_server.h"

namespace tovrik {

std::size_t unproven_joins_from(const UdpServer& server, std::string_view ip) {
  std::size_t n = 0;
  for (const auto& [address, join] : server.unproven_joins) n += join.ip == ip ? 1 : 0;
  return n;
}

bool holds_unproven_session_id(const UdpServer& server, std::uint32_t session_id) {
  for (const auto& [address, join] : server.unproven_joins)
    if (join.session_id == session_id) return true;
  return false;
}

// Returns a copy of the address, so the result stays valid after that join is erased.
std::optional<platform::SocketAddr> oldest_unproven_join(const UdpServer& server) {
  std::optional<platform::SocketAddr> oldest;
  std::chrono::steady_clock::time_point since{};
  for (const auto& [address, join] : server.unproven_joins) {
    // The empty optional lets the first entry in whatever its time; on a tie the entry met first
    // stays.
    if (!oldest || join.since < since) {
      oldest = address;
      since = join.since;
    }
  }
  return oldest;
}

void drop_silent_unproven_joins(UdpServer& server, std::chrono::steady_clock::time_point now) {
  std::erase_if(server.unproven_joins, [now](const auto& entry) { return now - entry.second.since >= kUnprovenJoinLimit; });
}

}  // namespace tovrik
