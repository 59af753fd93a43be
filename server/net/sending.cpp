/*
 * Sends datagrams to one session, to all of them, or to all but one. Addresses are gathered under
 * the state lock and used after its release, so socket calls do not hold it. The gathered list is
 * the server's scratch vector, which the player-state broadcast also fills, so it is valid only
 * until the next use.
 */
#include "server/net/sending.h"

#include <mutex>
#include <vector>

#include "server/net/admins.h"
#include "server/net/server_messages.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

// The addresses of the sessions a datagram is for: the session `player_id`,
// or every session for id 0, leaving out the session `except_id` (0: none).
// Collected into the server's scratch list, which the next call reuses.
std::vector<platform::SocketAddr>& collect_addresses(UdpServer& server, std::uint32_t player_id,
                                                     std::uint32_t except_id = 0) {
  auto& targets = server.scratch_targets;
  targets.clear();
  std::lock_guard lock(server.state->mutex);
  const auto& sessions = server.state->state.sessions;
  if (player_id != 0) {
    // An unknown id leaves the list empty, so a message for a player who has already left goes to
    // nobody.
    if (auto it = sessions.find(player_id); it != sessions.end() && player_id != except_id)
      targets.push_back(it->second.address);
    return targets;
  }
  for (const auto& [id, session] : sessions)
    if (id != except_id) targets.push_back(session.address);
  return targets;
}

}  // namespace

void send_to_player(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram) {
  server.socket.send_many(datagram, collect_addresses(server, player_id));
}

void send_to_player_twice(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram) {
  // The loop walks the scratch list itself, so nothing called inside it may gather addresses
  // again.
  for (const auto& to : collect_addresses(server, player_id)) send_datagram_twice(server, to, datagram);
}

void relay_to_others(UdpServer& server, std::uint32_t sender_id, wire::ByteView datagram) {
  server.socket.send_many(datagram, collect_addresses(server, 0, sender_id));
}

// UDP may lose a datagram, so a second copy follows at once. Both are identical and both may
// arrive. Send failures are ignored.
void send_datagram_twice(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram) {
  (void)server.socket.send_to(datagram, to);
  (void)server.socket.send_to(datagram, to);
}

void send_server_chat(UdpServer& server, const platform::SocketAddr& to, std::string_view text) {
  std::uint16_t seq = next_chat_sequence(server);
  (void)server.socket.send_to(encode_server_chat("Server", text, seq, true), to);
}

void send_player_permissions(UdpServer& server, std::uint32_t session_id) {
  platform::SocketAddr to;
  bool admin = false;
  {
    // The admin status and the address are read under one lock, so they belong to the same
    // session. A session that has ended gets nothing.
    std::lock_guard lock(server.state->mutex);
    auto it = server.state->state.sessions.find(session_id);
    if (it == server.state->state.sessions.end()) return;
    admin = session_is_admin(server, it->second);
    to = it->second.address;
  }
  send_datagram_twice(server, to, encode_permissions_update(server.world_sync_authority, admin));
}

}  // namespace tovrik
