/*
 * Turns queued script actions into datagrams or session ends. The queue is swapped out under the
 * state lock and worked through without it, because the sending functions take that lock
 * themselves. Ending a session re-enters `apply_script_actions`, so the two functions are
 * recursive.
 */
#include "server/net/script_actions.h"

#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "server/log.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/session_end.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

void end_session(UdpServer& server, std::uint32_t player_id, std::string_view reason, bool ban) {
  // For the sending functions id 0 means every session; here it must not end anything.
  if (player_id == 0) return;  // names no session
  (void)disconnect_player(server, player_id, reason, ban);
  // The nested call has its own vector and sees only newly queued actions. With a kick and a chat
  // queued, and a notice added by the leave handler, the order is kick, notice, chat.
  apply_script_actions(server);  // what the playerLeave handlers queued
}

void carry_out(UdpServer& server, ScriptAction& action) {
  std::visit(
      [&server](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Notify>) {
          send_to_player(server, a.player_id, encode_notice(a.title, a.text));
        } else if constexpr (std::is_same_v<A, Chat>) {
          // One number is drawn per action, so all recipients of a chat to id 0 get the same one.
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
          end_session(server, a.player_id, a.reason, false);
        } else if constexpr (std::is_same_v<A, BanPlayer>) {
          end_session(server, a.player_id, a.reason, true);
        }
      },
      action);
}

}  // namespace

void apply_script_actions(UdpServer& server) {
  std::vector<ScriptAction> taken;
  {
    std::lock_guard lock(server.state->mutex);
    // The swap leaves the shared queue empty, so actions queued from here on wait for the next
    // call.
    taken.swap(server.state->state.script_actions);
  }
  for (auto& action : taken) {
    // Memory that cannot be had here costs this one action, not the server.
    try {
      carry_out(server, action);
    } catch (const std::bad_alloc&) {
      // Logging may itself run out of memory. Swallowing that failure lets the loop go on to the
      // next action.
      try {
        log_line(server.state, "[server] a script action was dropped: out of memory");
      } catch (...) {
      }
    }
  }
}

}  // namespace tovrik
