/*
 * Carries out the actions that scripts have queued and sends datagrams to players picked by
 * session id. The queue is emptied under the state mutex, then each action becomes a datagram or a
 * disconnect. Target addresses are likewise copied out under that mutex and used once it is
 * released, so the sends to a looked-up player do not hold the lock.
 */
#include "server/net/actions.h"

#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "server/net/admins.h"
#include "server/net/server_messages.h"
#include "server/net/session_end.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

// The addresses of one session, or of every session for id 0.
std::vector<platform::SocketAddr> addresses_of(UdpServer& server, std::uint32_t player_id) {
  std::vector<platform::SocketAddr> out;
  std::lock_guard lock(server.state->mutex);
  const auto& sessions = server.state->state.sessions;
  if (player_id == 0) {
    out.reserve(sessions.size());
    for (const auto& [id, session] : sessions) out.push_back(session.address);
  } else if (auto it = sessions.find(player_id); it != sessions.end()) {
    // An id without a session leaves the list empty, so a send to it reaches nobody and reports
    // nothing.
    out.push_back(it->second.address);
  }
  return out;
}

void carry_out(UdpServer& server, ScriptAction& action) {
  std::visit(
      [&server](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Notify>) {
          send_to_player(server, a.player_id, encode_notice(a.title, a.text));
        } else if constexpr (std::is_same_v<A, Chat>) {
          // One number is taken per action, so with id 0 every recipient gets the same datagram.
          std::uint16_t seq = next_chat_sequence(server);
          send_to_player(server, a.player_id, encode_server_chat(a.sender_name, a.text, seq, a.from_server == 1));
        } else if constexpr (std::is_same_v<A, TeleportPlayer>) {
          send_to_player(server, a.player_id, encode_teleport(a.x, a.y, a.z));
        } else if constexpr (std::is_same_v<A, Spawn>) {
          send_to_player(server, a.player_id, encode_spawn_vehicle(a.model_hash, a.x, a.y, a.z, a.heading));
        } else if constexpr (std::is_same_v<A, SetMoney>) {
          send_to_player_twice(server, a.player_id, encode_money_update(a.cash, a.bank));
        } else if constexpr (std::is_same_v<A, SetWorldTime>) {
          send_to_player_twice(server, 0, encode_world_time(a.hour, a.minute, a.weather));
        } else if constexpr (std::is_same_v<A, KickPlayer>) {
          // In the sends above id 0 stands for every session; here it is ignored, so it cannot
          // kick everyone.
          if (a.player_id != 0) (void)disconnect_player(server, a.player_id, a.reason, false);
        } else if constexpr (std::is_same_v<A, BanPlayer>) {
          if (a.player_id != 0) (void)disconnect_player(server, a.player_id, a.reason, true);
        }
      },
      action);
}

}  // namespace

void apply_script_actions(UdpServer& server) {
  std::vector<ScriptAction> taken;
  {
    std::lock_guard lock(server.state->mutex);
    // The swap empties the shared list. The lock must end before the loop, because carry_out takes
    // the same mutex through addresses_of.
    taken.swap(server.state->state.script_actions);
  }
  for (auto& action : taken) {
    // Memory that cannot be had here costs this one action, not the server.
    try {
      carry_out(server, action);
    } catch (const std::bad_alloc&) {
      // Logging may itself run out of memory; swallowing that too lets the loop go on to the next
      // action.
      try {
        log_line(server.state, "[server] a script action was dropped: out of memory");
      } catch (...) {
      }
    }
  }
}

void send_to_player(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram) {
  auto targets = addresses_of(server, player_id);
  send_gated_many(server, datagram, targets);
}

void send_to_player_twice(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram) {
  for (const auto& to : addresses_of(server, player_id)) send_datagram_twice(server, to, datagram);
}

// UDP may lose a datagram, so a second copy goes out at once. A receiver can get both, so the
// content has to bear being applied twice.
void send_datagram_twice(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram) {
  send_gated(server, to, datagram);
  send_gated(server, to, datagram);
}

void send_server_chat(UdpServer& server, const platform::SocketAddr& to, std::string_view text) {
  std::uint16_t seq = next_chat_sequence(server);
  send_gated(server, to, encode_server_chat("Server", text, seq, true));
}

void relay_to_others(UdpServer& server, std::uint32_t sender_id, wire::ByteView datagram) {
  auto& targets = server.scratch_targets;
  // The list is kept in the server between calls; without this, targets of an earlier relay would
  // get this datagram too.
  targets.clear();
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [id, session] : server.state->state.sessions)
      if (id != sender_id) targets.push_back(session.address);
  }
  send_gated_many(server, datagram, targets);
}

void send_player_permissions(UdpServer& server, std::uint32_t session_id) {
  platform::SocketAddr to;
  bool admin = false;
  {
    std::lock_guard lock(server.state->mutex);
    auto it = server.state->state.sessions.find(session_id);
    if (it == server.state->state.sessions.end()) return;
    // The role and the address are read under one lock, so both belong to the same session even if
    // it ends before the send.
    admin = session_is_admin(server, it->second);
    to = it->second.address;
  }
  send_datagram_twice(server, to, encode_permissions_update(server.world_sync_authority, admin));
}

}  // namespace tovrik
