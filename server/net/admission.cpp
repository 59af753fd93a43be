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
#include "server/log.h"
#include "server/lua/events.h"
#include "server/net/admins.h"
#include "server/net/authority.h"
#include "server/net/autosave.h"
#include "server/net/join_replies.h"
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

void sweep_cooldowns(UdpServer& server, Instant now) {
  std::erase_if(server.ip_rejoin_cooldowns, [now](const auto& e) { return e.second <= now; });
  std::erase_if(server.uid_rejoin_cooldowns, [now](const auto& e) { return e.second <= now; });
}

JoinRejected banned(std::string_view reason) {
  if (reason.empty()) return JoinRejected{"You are banned from this server"};
  return JoinRejected{cat("Banned: ", reason)};
}

JoinRejected ip_banned(std::string_view reason) {
  if (reason.empty()) return JoinRejected{"Your IP address is banned from this server"};
  return JoinRejected{cat("IP Banned: ", reason)};
}

// What a new player is sent about the world and the players already there,
// collected under the lock just before the new session is stored, with a
// copy of that session.
struct Welcome {
  PlayerSession joined;
  bool is_new = false;  // its players row was created by this join
  bool has_account = false;
  std::vector<tvcp::PlayerStateBytes> states;
  std::vector<std::vector<std::uint8_t>> kind6;
  std::int16_t weather = -1;
  std::uint8_t hour = 255;
  std::uint8_t minute = 255;
};

// ---- Deciding, in memory ----------------------------------------------------

// The checks that need nothing but the source address: the server password,
// for a request that would be a new session the address's admission budget
// and its joins that wait already, an IP ban and the rejoin cool-down of the
// IP. `token` tells what the request did with the budget.
std::optional<JoinRejected> refuse_address(UdpServer& server, const JoinRequestInput& req, const std::string& ip,
                                           Instant now, AdmissionToken& token) {
  if (server.password_digest != 0 && req.password_digest != server.password_digest)
    return JoinRejected{"Invalid server password"};
  const bool known = server.session_by_addr.contains(req.address) || server.unproven_joins.contains(req.address);
  if (!known) {
    token = take_admission_token(server, ip, now) ? AdmissionToken::taken : AdmissionToken::refused;
    if (token == AdmissionToken::refused || unproven_joins_from(server, ip) >= kMaxUnprovenJoinsPerAddress)
      return JoinRejected{std::string(kTooManyJoins)};
  }
  if (auto ban = server.bans.ips.find(ip); ban != server.bans.ips.end()) return ip_banned(ban->second);
  sweep_cooldowns(server, now);
  if (server.ip_rejoin_cooldowns.contains(ip)) return JoinRejected{std::string(kRecentlyKicked)};
  return std::nullopt;
}

// A request from the address of a live session or of a waiting join: it is
// refreshed and perhaps renamed, and gets the accepting reply again (at most
// once a second). Its id, or none when the address has neither.
std::optional<std::uint32_t> answer_repeated_request(UdpServer& server, const JoinRequestInput& req, Instant now) {
  const std::string_view name = text::trim(req.display_name);
  std::optional<std::uint32_t> id;
  if (auto waiting = server.unproven_joins.find(req.address); waiting != server.unproven_joins.end()) {
    UnprovenJoin& join = waiting->second;
    if (!name.empty()) join.display_name = std::string(name);
    join.asked_by_request = join.asked_by_request || req.send_reply;
    id = join.session_id;
  } else if (auto known = server.session_by_addr.find(req.address); known != server.session_by_addr.end()) {
    std::lock_guard lock(server.state->mutex);
    auto& sessions = server.state->state.sessions;
    auto it = sessions.find(known->second);
    if (it == sessions.end()) return std::nullopt;
    it->second.last_seen = now;
    if (!name.empty()) it->second.display_name = std::string(name);
    id = known->second;
  }
  if (id && req.send_reply) send_accepting_reply_again(server, req.address, *id, now);
  return id;
}

// The next free session id: neither a session's nor a waiting join's.
std::uint32_t allocate_free_session_id(UdpServer& server) {
  std::lock_guard lock(server.state->mutex);
  for (;;) {
    const std::uint32_t id = allocate_session_id(server.next_session_id, server.state->state);
    if (!holds_unproven_session_id(server, id)) return id;
  }
}

// The checks of the player's identity that memory answers: the UID's rejoin
// cool-down, then a ban of the UID.
std::optional<JoinRejected> refuse_identity(const UdpServer& server, const std::string& uid) {
  if (server.uid_rejoin_cooldowns.contains(uid)) return JoinRejected{std::string(kRecentlyKicked)};
  if (auto held = server.bans.uids.find(uid); held != server.bans.uids.end()) return banned(held->second);
  return std::nullopt;
}

// The id of the session this player has already, if any.
std::optional<std::uint32_t> session_of_player(UdpServer& server, const std::string& uid) {
  std::lock_guard lock(server.state->mutex);
  for (const auto& [id, s] : server.state->state.sessions)
    if (s.player_uid == uid) return id;
  return std::nullopt;
}

// The checks in their order, as far as memory answers them. The answer when
// one of them decides the request (a refusal, with what the request did with
// its address's budget, or the id of the session or waiting join a repeated
// request came from), else the join that may wait for its address.
std::variant<UnprovenJoin, JoinOutcome> decide_join(UdpServer& server, const JoinRequestInput& req, Instant now) {
  const std::string ip = ip_text(req.address);
  AdmissionToken token = AdmissionToken::not_asked;
  auto refuse = [&token](JoinRejected rejected) {
    rejected.token = token;
    return JoinOutcome{std::move(rejected)};
  };
  if (auto refused = refuse_address(server, req, ip, now, token)) return refuse(std::move(*refused));
  if (auto id = answer_repeated_request(server, req, now)) return JoinOutcome{JoinAccepted{*id}};

  const std::string_view given_uid = text::trim(req.player_uid);
  const bool persistent = !given_uid.empty() && !is_fallback_identity(given_uid);
  if (!persistent && !server.config.allow_name_fallback_uid)
    return refuse(JoinRejected{"This server requires a persistent player UID (join via Launcher)."});

  UnprovenJoin join;
  join.session_id = allocate_free_session_id(server);  // used up even when a later check refuses
  join.player_uid = effective_player_uid(given_uid, req.display_name, join.session_id);
  join.ip = ip;
  join.join_mode = req.join_mode;
  join.asked_by_request = req.send_reply;
  join.since = now;
  if (auto refused = refuse_identity(server, join.player_uid)) return refuse(std::move(*refused));
  const std::string_view name = text::trim(req.display_name);
  join.display_name = name.empty() ? cat("Player", join.session_id) : std::string(name);
  return join;
}

// The new join's place. A server whose places are all taken gives it the
// place of the join that has waited longest for its address to speak; with
// none waiting it is full. A player who has a session already needs no new
// place (the older session ends when this join goes on).
std::optional<JoinRejected> find_place(UdpServer& server, const UnprovenJoin& join) {
  std::size_t sessions;
  {
    std::lock_guard lock(server.state->mutex);
    sessions = server.state->state.sessions.size();
  }
  const std::size_t max = server.config.max_players;
  const std::size_t waiting = server.unproven_joins.size();
  if (sessions + waiting < max) return std::nullopt;
  if (waiting < max && session_of_player(server, join.player_uid)) return std::nullopt;
  if (auto oldest = oldest_unproven_join(server)) {
    server.unproven_joins.erase(*oldest);
    return std::nullopt;
  }
  return JoinRejected{"Server is full"};
}

// ---- Going on, once the address has spoken --------------------------------

// The checks once more, now with the database: a ban written since the
// request (or by another program) and a kick since then count.
std::optional<JoinRejected> refuse_proven(UdpServer& server, const UnprovenJoin& join, Instant now) {
  if (auto ban = server.bans.ips.find(join.ip); ban != server.bans.ips.end()) return ip_banned(ban->second);
  {
    std::lock_guard lock(server.state->mutex);
    auto ban = lookup_ip_ban(server.state->state.database, join.ip);
    if (ban.ok() && ban->has_value()) return ip_banned(**ban);
  }
  sweep_cooldowns(server, now);
  if (server.ip_rejoin_cooldowns.contains(join.ip)) return JoinRejected{std::string(kRecentlyKicked)};
  if (auto refused = refuse_identity(server, join.player_uid)) return refused;
  std::lock_guard lock(server.state->mutex);
  auto row = fetch_player(server.state->state.database, join.player_uid);
  if (row.ok() && row->has_value() && (*row)->banned) return banned((*row)->ban_reason);
  return std::nullopt;
}

// An older session of the same player ends, which frees its place.
void take_over_older_session(UdpServer& server, const std::string& uid) {
  const std::optional<std::uint32_t> older = session_of_player(server, uid);
  if (!older) return;
  (void)disconnect_player(server, *older, kReasonReconnected, false);
  apply_script_actions(server);
}

// ---- Recording the session ------------------------------------------------------

// The world and the players already there, as a newcomer with this id sees
// them: the others' last states with the flags of the authority it will
// find, their stored kind-6 datagrams, and the world time. The caller holds
// the lock.
void collect_welcome(const ServerConfig& cfg, const ServerState& st, std::uint32_t id, Welcome& welcome) {
  const std::uint32_t expected_authority = cfg.max_players <= kMaxPlayersWithAuthority ? lowest_session_id(st, id) : 0;
  welcome.states = collect_player_states(st, cfg.friendly_fire, cfg.fair_play_no_godmode, expected_authority);
  for (const auto& [other, s] : st.sessions)
    for (const auto& slot : s.kind6_cache)
      if (slot) welcome.kind6.push_back(*slot);
  welcome.weather = st.weather;
  welcome.hour = st.hour;
  welcome.minute = st.minute;
}

// Under one lock: the capacity check, the login, the last IP, the account,
// the new session with its admin role, what its welcome needs, and the
// session stored with its history line. Then the worker's own records of it.
std::variant<Welcome, JoinRejected> record_session(UdpServer& server, const platform::SocketAddr& address,
                                                   const UnprovenJoin& newcomer, Instant now) {
  const ServerConfig& cfg = server.config;
  Welcome welcome;
  {
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    if (st.sessions.size() >= cfg.max_players) return JoinRejected{"Server is full"};

    auto login = login_player(st.database, newcomer.player_uid, newcomer.display_name);
    if (!login) return JoinRejected{"DB error: " + login.error().display()};
    apply_held_save(st, login->record);  // a save of this player not yet written is newer than its row
    welcome.is_new = login->is_new;
    if (auto recorded = update_last_ip(st.database, newcomer.player_uid, newcomer.ip); !recorded)
      log_line_locked(st,
                      cat("[db] last IP of player '", newcomer.player_uid, "' not saved: ", recorded.error().chain()));
    auto creds = read_account_credentials(st.database, newcomer.player_uid);
    welcome.has_account = creds.ok() && creds->has_value();

    PlayerSession session =
        new_player_session(newcomer.session_id, address, newcomer.join_mode, std::move(login->record), now);
    session.logged_in = !cfg.require_account_auth;
    // A session behind the account gate gets its admin role once it has
    // logged in (the account gate gives it then), not before.
    if (session.logged_in) give_listed_admin_role(cfg.admins, st, session);

    collect_welcome(cfg, st, newcomer.session_id, welcome);
    welcome.joined = clone_player_session(session);
    st.sessions.emplace(newcomer.session_id, std::move(session));
    const PlayerSession& s = welcome.joined;
    push_history(st, cat("[server] player '", s.display_name, "' joined (id=", s.id, ", uid=", s.player_uid,
                         ", ip=", newcomer.ip, ", role=", s.role, ", new=", welcome.is_new ? "true" : "false", ")"));
  }
  server.session_by_addr[address] = newcomer.session_id;
  server.session_rates[newcomer.session_id] = SessionRates{};
  return welcome;
}

// ---- Welcoming the player ----------------------------------------------------

// A returning player that is logged in goes back to its saved position; a
// player behind the account gate is told how to unlock.
void restore_position_or_prompt(UdpServer& server, const platform::SocketAddr& to, const Welcome& welcome) {
  const PlayerSession& joined = welcome.joined;
  if (joined.logged_in && !welcome.is_new) {
    send_player_teleport(server.config.restore_saved_position, server, to, joined.x, joined.y, joined.z);
  } else if (server.config.require_account_auth && !joined.logged_in) {
    const std::string_view prompt =
        welcome.has_account ? "Account protected: type /login <password> in chat to unlock gameplay."
                            : "Account required: type /register <password> in chat to create your login.";
    send_datagram_twice(server, to, encode_notice("Account Login Required", prompt));
    send_server_chat(server, to, prompt);
  }
}

// Everything a join brings after its reply, in this order: the authority
// and the player's permissions, its money, its saved position or the account
// prompt, the world time, the others' states and then their kind-6
// datagrams, and playerJoin with its actions.
void welcome_player(UdpServer& server, const platform::SocketAddr& to, const Welcome& welcome) {
  const PlayerSession& joined = welcome.joined;
  if (!elect_world_sync_authority(server)) send_player_permissions(server, joined.id);
  send_datagram_twice(server, to, encode_money_update(joined.cash, joined.bank));
  restore_position_or_prompt(server, to, welcome);
  if (welcome.weather >= 0 || welcome.hour != 255 || welcome.minute != 255)
    send_datagram_twice(server, to, encode_world_time(welcome.hour, welcome.minute, welcome.weather));
  for (const auto& state : welcome.states) (void)server.socket.send_to(state, to);
  for (const auto& d : welcome.kind6) (void)server.socket.send_to(d, to);
  lua::emit_player_join(server.runtime, joined, welcome.is_new);
  apply_script_actions(server);
}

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
  auto decided = decide_join(server, req, now);
  if (auto* answer = std::get_if<JoinOutcome>(&decided)) return *answer;
  UnprovenJoin& join = std::get<UnprovenJoin>(decided);
  if (auto full = find_place(server, join)) {
    full->token = AdmissionToken::taken;  // a request for a new session that got this far took its token
    return *full;
  }
  const std::uint32_t id = join.session_id;
  server.unproven_joins.insert_or_assign(req.address, std::move(join));
  if (req.send_reply) send_accepting_reply(server, req.address, id, now);
  return JoinAccepted{id};
}

std::optional<ProvenJoin> complete_unproven_join(UdpServer& server, const platform::SocketAddr& address,
                                                 Instant now) {
  auto node = server.unproven_joins.extract(address);
  if (node.empty()) return std::nullopt;
  const UnprovenJoin& join = node.mapped();
  ProvenJoin out{JoinAccepted{join.session_id}, join.asked_by_request};
  if (auto refused = refuse_proven(server, join, now)) {
    out.outcome = *refused;
    return out;
  }
  take_over_older_session(server, join.player_uid);
  auto recorded = record_session(server, address, join, now);
  if (auto* refused = std::get_if<JoinRejected>(&recorded)) {
    out.outcome = *refused;
    return out;
  }
  welcome_player(server, address, std::get<Welcome>(recorded));
  return out;
}

}  // namespace tovrik
