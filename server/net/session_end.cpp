#include "server/net/session_end.h"

#include <mutex>

#include "proto/text.h"
#include "proto/tvcp_state.h"
#include "server/db/database.h"
#include "server/log.h"
#include "server/lua/events.h"
#include "server/net/account_gate.h"
#include "server/net/authority.h"
#include "server/net/autosave.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

bool sets_rejoin_cooldown(std::string_view reason, bool ban) {
  return !ban && reason != kReasonLeft && reason != kReasonTimedOut && reason != kReasonReconnected;
}

}  // namespace

void hold_ban_in_memory(UdpServer& server, std::string_view player_uid, std::string_view reason) {
  server.bans.uids.insert_or_assign(std::string(player_uid), std::string(text::trim(reason)));
}

Status disconnect_player(UdpServer& server, std::uint32_t session_id, std::string_view reason, bool ban) {
  PlayerSession session;
  Status banned;
  {
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    auto node = st.sessions.extract(session_id);
    if (node.empty()) return {};
    session = std::move(node.mapped());
    // Written with the other session ends of this worker step.
    if (session.logged_in) hold_player_save(st, build_player_save(session));
    if (ban) banned = write_player_ban(st, session.player_uid, reason);
    push_history(st, cat("[server] ", ban ? "banned" : "disconnected", " player '", session.display_name,
                         "' (id=", session_id, ", uid=", session.player_uid, "): ", reason));
  }
  // Every ban is held in memory too: joins are checked against it before
  // they cost any database work.
  if (ban) hold_ban_in_memory(server, session.player_uid, reason);
  if (!banned) {
    // A ban kept for a locked database is written later; the stall is logged once.
    if (!is_lock_error(banned.error())) {
      log_line(server.state, cat("[db] ban of player '", session.player_uid, "' not saved: ",
                                 banned.error().display(), " (the ban holds until the server stops)"));
    }
  }

  server.session_by_addr.erase(session.address);
  server.session_rates.erase(session_id);
  if (server.account_hasher) server.account_hasher->cancel(session_id);
  server.relay_throttle.forget_session(session_id);

  if (server.kind8_token_active && server.kind8_token_holder == session_id) {
    std::lock_guard lock(server.state->mutex);
    // The lowest remaining id takes the token; with nobody left it lapses.
    server.kind8_token_holder = lowest_session_id(server.state->state);
    server.kind8_token_active = server.kind8_token_holder != 0;
  }

  if (sets_rejoin_cooldown(reason, ban)) {
    Instant deadline = Clock::now() + kRejoinCooldown;
    server.ip_rejoin_cooldowns[ip_text(session.address)] = deadline;
    if (!session.player_uid.empty()) server.uid_rejoin_cooldowns[session.player_uid] = deadline;
  }

  (void)elect_world_sync_authority(server);

  std::string reply_text = ban ? cat("Banned: ", reason) : std::string(reason);
  send_datagram_twice(server, session.address, encode_refusal(server.config.max_players, reply_text));
  (void)server.socket.send_to(encode_notice(ban ? "Banned" : "Disconnected", reason), session.address);

  // The session is gone from the map: "every session" is everybody else.
  send_to_player_twice(server, 0, tvcp::encode_leave_state(session_id, session.display_name));

  const lua::EventArg args[] = {&session, reason};
  (void)lua::emit_event(server.runtime, "playerLeave", args);
  return banned;
}

}  // namespace tovrik
