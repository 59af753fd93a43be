#include "server/net/admission.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "proto/admission.h"
#include "proto/text.h"
#include "server/db/bans.h"
#include "server/db/credentials.h"
#include "server/db/last_ip.h"
#include "server/db/players.h"
#include "server/lua/events.h"
#include "server/net/admins.h"
#include "server/net/authority.h"
#include "server/net/relay.h"
#include "server/net/saved_position.h"
#include "server/net/script_actions.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/session_end.h"
#include "server/net/unproven_peers.h"

namespace tovrik {
namespace {

constexpr std::string_view kRecentlyKicked = "Recently kicked \xE2\x80\x94 please wait 5 seconds before rejoining.";

void send_accepting_reply(UdpServer& server, const platform::SocketAddr& to, std::uint32_t id) {
  tvsa::JoinReply reply;
  reply.status = tvsa::kStatusAdmitted;
  reply.session_id = id;
  reply.max_players = server.config.max_players;
  reply.text = "Connected to " + server.config.name;
  send_charged(server, to, tvsa::encode_join_reply(reply, join_capabilities(server.config)));
}

// Takes one token of the address's admission budget. Full buckets are
// forgotten when the table has grown to its bound; when none can be, a new
// address gets no budget.
bool take_admission_token(UdpServer& server, const std::string& ip, Instant now) {
  auto& budgets = server.admission_budgets;
  auto it = budgets.find(ip);
  if (it == budgets.end()) {
    if (budgets.size() >= kMaxBudgetedAddresses) {
      for (auto b = budgets.begin(); b != budgets.end();) {
        b = b->second.full(kAdmissionBudget, now) ? budgets.erase(b) : std::next(b);
      }
      if (budgets.size() >= kMaxBudgetedAddresses) return false;
    }
    it = budgets.emplace(ip, TokenBucket{}).first;
  }
  return it->second.take(kAdmissionBudget, now);
}

void sweep_cooldowns(UdpServer& server, Instant now) {
  std::erase_if(server.ip_rejoin_cooldowns, [now](const auto& e) { return e.second <= now; });
  std::erase_if(server.uid_rejoin_cooldowns, [now](const auto& e) { return e.second <= now; });
}

// What the newcomer is sent about the world and the players already there,
// collected under the lock before the new session is stored.
struct WelcomeData {
  std::vector<tvcp::PlayerStateBytes> states;
  std::vector<std::vector<std::uint8_t>> kind6;
  std::int16_t weather = -1;
  std::uint8_t hour = 255;
  std::uint8_t minute = 255;
};

}  // namespace

std::uint8_t join_capabilities(const ServerConfig& config) {
  return tvsa::join_capabilities(config.allow_trainer, config.admin_trainer, config.require_account_auth);
}

std::string effective_player_uid(std::string_view player_uid, std::string_view display_name,
                                 std::uint32_t session_id) {
  std::string_view uid = text::trim(player_uid);
  if (!uid.empty()) return std::string(uid);
  std::string cleaned;
  for (char c : text::trim(display_name)) {
    if (cleaned.size() == 32) break;
    const char folded = text::ascii_lower(c);
    if ((folded >= 'a' && folded <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') cleaned.push_back(folded);
  }
  if (!cleaned.empty()) return "name_" + cleaned;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", session_id);
  return std::string("peer_") + hex;
}

JoinOutcome handle_join_request(UdpServer& server, const JoinRequestInput& req, Instant now) {
  const ServerConfig& cfg = server.config;

  // 1. Password.
  if (server.password_digest != 0 && req.password_digest != server.password_digest)
    return JoinRejected{"Invalid server password"};

  // 1b. Admission budget of the source address, for a new session only,
  // before any database work.
  const std::string ip = ip_text(req.address);
  const bool has_session = server.session_by_addr.contains(req.address);
  if (!has_session && !take_admission_token(server, ip, now)) return JoinRejected{std::string(kTooManyJoins)};

  // 2. IP ban.
  {
    std::lock_guard lock(server.state->mutex);
    auto ban = lookup_ip_ban(server.state->state.database, ip);
    if (ban.ok() && ban->has_value()) {
      const std::string& reason = **ban;
      if (reason.empty()) return JoinRejected{"Your IP address is banned from this server"};
      return JoinRejected{"IP Banned: " + reason};
    }
  }

  // 3, 4. Cool-down by IP.
  sweep_cooldowns(server, now);
  if (server.ip_rejoin_cooldowns.contains(ip)) return JoinRejected{std::string(kRecentlyKicked)};

  // 5. A repeated request from an address that has a session.
  const std::string_view trimmed_name = text::trim(req.display_name);
  if (auto known = server.session_by_addr.find(req.address); known != server.session_by_addr.end()) {
    const std::uint32_t id = known->second;
    bool found = false;
    {
      std::lock_guard lock(server.state->mutex);
      auto& sessions = server.state->state.sessions;
      if (auto it = sessions.find(id); it != sessions.end()) {
        found = true;
        it->second.last_seen = now;
        if (!trimmed_name.empty()) it->second.display_name = std::string(trimmed_name);
      }
    }
    if (found) {
      credit_unproven_peer(server, req.address, req.request_bytes);
      if (req.send_reply) send_accepting_reply(server, req.address, id);
      return JoinAccepted{id};
    }
  }

  // 6. Persistent-UID rule.
  const std::string_view trimmed_uid = text::trim(req.player_uid);
  const bool persistent = !trimmed_uid.empty() && !is_fallback_identity(trimmed_uid);
  if (!persistent && !cfg.allow_name_fallback_uid)
    return JoinRejected{"This server requires a persistent player UID (join via Launcher)."};

  // 7. Session id (consumed even when a later step rejects).
  std::uint32_t id;
  {
    std::lock_guard lock(server.state->mutex);
    id = allocate_session_id(server.next_session_id, server.state->state);
  }

  // 8, 9. Effective UID and its cool-down.
  const std::string uid = effective_player_uid(trimmed_uid, trimmed_name, id);
  if (server.uid_rejoin_cooldowns.contains(uid)) return JoinRejected{std::string(kRecentlyKicked)};

  // 10. Player ban, also one the database could not take.
  if (auto held = server.bans_held_in_memory.find(uid); held != server.bans_held_in_memory.end()) {
    if (held->second.empty()) return JoinRejected{"You are banned from this server"};
    return JoinRejected{"Banned: " + held->second};
  }
  {
    std::lock_guard lock(server.state->mutex);
    auto row = fetch_player(server.state->state.database, uid);
    if (row.ok() && row->has_value() && (*row)->banned) {
      const std::string& reason = (*row)->ban_reason;
      if (reason.empty()) return JoinRejected{"You are banned from this server"};
      return JoinRejected{"Banned: " + reason};
    }
  }

  // 11. Takeover of an older session with the same UID.
  std::optional<std::uint32_t> older;
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [sid, s] : server.state->state.sessions) {
      if (s.player_uid == uid) {
        older = sid;
        break;
      }
    }
  }
  if (older) {
    (void)disconnect_player(server, *older, kReasonReconnected, false);
    apply_script_actions(server);
  }

  // 12. Display name.
  const std::string name = trimmed_name.empty() ? cat("Player", id) : std::string(trimmed_name);

  // 13 to 20, under one lock.
  WelcomeData welcome;
  PlayerSession joined;
  bool is_new = false;
  bool has_account = false;
  {
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    if (st.sessions.size() >= cfg.max_players) return JoinRejected{"Server is full"};

    auto login = login_player(st.database, uid, name);
    if (!login) return JoinRejected{"DB error: " + login.error().display()};
    is_new = login->is_new;

    if (auto recorded = update_last_ip(st.database, uid, ip); !recorded)
      log_line_locked(st, cat("[db] last IP of player '", uid, "' not saved: ", recorded.error().chain()));
    auto creds = read_account_credentials(st.database, uid);
    has_account = creds.ok() && creds->has_value();

    PlayerSession session = new_player_session(id, req.address, req.join_mode, std::move(login->record), now);
    session.logged_in = !cfg.require_account_auth;

    // A session behind the account gate gets its admin role once it has
    // logged in (the account gate gives it then), not before.
    if (session.logged_in) give_listed_admin_role(cfg.admins, st, session);

    const std::uint32_t expected_authority =
        cfg.max_players <= kMaxPlayersWithAuthority ? lowest_session_id(st, id) : 0;
    welcome.states = collect_player_states(st, cfg.friendly_fire, cfg.fair_play_no_godmode, expected_authority);
    for (const auto& [sid, s] : st.sessions)
      for (const auto& slot : s.kind6_cache)
        if (slot) welcome.kind6.push_back(*slot);
    welcome.weather = st.weather;
    welcome.hour = st.hour;
    welcome.minute = st.minute;

    joined = clone_player_session(session);
    st.sessions.emplace(id, std::move(session));
    push_history(st, cat("[server] player '", joined.display_name, "' joined (id=", id, ", uid=", joined.player_uid,
                         ", ip=", ip, ", role=", joined.role, ", new=", is_new ? "true" : "false", ")"));
  }

  // 21. Address.
  server.session_by_addr[req.address] = id;
  server.relay_rates[id] = RelayRates{};
  track_unproven_peer(server, req.address, id, req.request_bytes, now);

  // 22. Reply.
  if (req.send_reply) send_accepting_reply(server, req.address, id);

  // 23. Authority and permissions.
  if (!elect_world_sync_authority(server)) send_player_permissions(server, id);

  // 24. Money.
  send_datagram_twice(server, req.address, encode_money_update(joined.cash, joined.bank));

  // 25. Saved position, or the account prompt.
  if (joined.logged_in && !is_new) {
    send_player_teleport(cfg.restore_saved_position, server, req.address, joined.x, joined.y, joined.z);
  } else if (cfg.require_account_auth && !joined.logged_in) {
    const std::string_view prompt =
        has_account ? "Account protected: type /login <password> in chat to unlock gameplay."
                    : "Account required: type /register <password> in chat to create your login.";
    send_datagram_twice(server, req.address, encode_notice("Account Login Required", prompt));
    send_server_chat(server, req.address, prompt);
  }

  // 26. World time.
  if (welcome.weather >= 0 || welcome.hour != 255 || welcome.minute != 255)
    send_datagram_twice(server, req.address, encode_world_time(welcome.hour, welcome.minute, welcome.weather));

  // 27. The others' states, then their stored kind-6 datagrams (held, like
  // all that does not fit the allowance, until the newcomer speaks).
  for (const auto& s : welcome.states) send_gated(server, req.address, s);
  for (const auto& d : welcome.kind6) send_gated(server, req.address, d);

  // 28, 29.
  lua::emit_player_join(server.runtime, joined, is_new);
  apply_script_actions(server);
  return JoinAccepted{id};
}

}  // namespace tovrik
