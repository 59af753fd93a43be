/*
 * Works out the authority from the sessions present and, on a change, stores it both in the
 * worker's server and in the shared state under the lock. The recipients and their admin flags are
 * then copied under a second lock, so the datagrams go out with the mutex free.
 */
#include "server/net/authority.h"

#include <mutex>
#include <vector>

#include "server/log.h"
#include "server/net/admins.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/udp_server.h"

namespace tovrik {

bool elect_world_sync_authority(UdpServer& server) {
  std::uint32_t candidate = 0;
  std::optional<platform::SocketAddr> elected_addr;
  {
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    // Above the limit the candidate stays 0, the value for no authority, so an authority still in
    // office is cleared through the same path as an election.
    if (server.config.max_players <= kMaxPlayersWithAuthority) candidate = lowest_session_id(st);
    if (candidate == server.world_sync_authority) return false;
    server.world_sync_authority = candidate;
    st.world_sync_authority = candidate;
    if (candidate != 0) {
      const auto& elected = st.sessions.at(candidate);
      push_history(st, cat("[server] world-sync authority elected: '", elected.display_name, "' (id=", candidate, ")"));
      elected_addr = elected.address;
    } else {
      push_history(st, "[server] world-sync authority cleared (0 players online)");
    }
  }

  struct Target {
    platform::SocketAddr address;
    bool admin;
  };
  std::vector<Target> targets;
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [id, session] : server.state->state.sessions)
      targets.push_back(Target{session.address, session_is_admin(server, session)});
  }
  for (const auto& t : targets)
    send_datagram_twice(server, t.address, encode_permissions_update(candidate, t.admin));
  if (elected_addr)
    (void)server.socket.send_to(encode_notice("World Sync Host", "You are now the server World-Sync authority."),
                                *elected_addr);
  return true;
}

}  // namespace tovrik
