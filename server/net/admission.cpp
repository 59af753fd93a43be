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
#include "server/net/autosave.h"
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

JoinRejected banned(std::string_view reason) {
  if (reason.empty()) return JoinRejected{"You are banned from this server"};
  return JoinRejected{cat("Banned: ", reason)};
}

// A request that has passed the checks and may become a new session.
struct Newcomer {
  std::uint32_t id = 0;  // allocated by the checks, consumed even when a later step refuses
  std::string uid;       // the effective UID
  std::string name;      // the display name, "Player{id}" when none was given
  std::string ip;
};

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

// ---- Deciding -----------------------------------------------------------------

// The checks that need nothing but the source address: the server password,
// the address's admission budget (for a request that would be a new session,
// before any database work), an IP ban and the rejoin cool-down of the IP.
std::optional<JoinRejected> refuse_address(UdpServer& server, const JoinRequestInput& req, const std::string& ip,
                                           Instant now) {
  if (server.password_digest != 0 && req.password_digest != server.password_digest)
    return JoinRejected{"Invalid server password"};
  if (!server.session_by_addr.contains(req.address) && !take_admission_token(server, ip, now))
    return JoinRejected{std::string(kTooManyJoins)};
  {
    std::lock_guard lock(server.state->mutex);
    auto ban = lookup_ip_ban(server.state->state.database, ip);
    if (ban.ok() && ban->has_value()) {
      if ((*ban)->empty()) return JoinRejected{"Your IP address is banned from this server"};
      return JoinRejected{"IP Banned: " + **ban};
    }
  }
  sweep_cooldowns(server, now);
  if (server.ip_rejoin_cooldowns.contains(ip)) return JoinRejected{std::string(kRecentlyKicked)};
  return std::nullopt;
}

// A request from the address of a live session: the session is refreshed and
// perhaps renamed, and gets the accepting reply again. Its id, or none when
// the address has no live session.
std::optional<std::uint32_t> answer_repeated_request(UdpServer& server, const JoinRequestInput& req, Instant now) {
  auto known = server.session_by_addr.find(req.address);
  if (known == server.session_by_addr.end()) return std::nullopt;
  const std::uint32_t id = known->second;
  {
    std::lock_guard lock(server.state->mutex);
    auto& sessions = server.state->state.sessions;
    auto it = sessions.find(id);
    if (it == sessions.end()) return std::nullopt;
    it->second.last_seen = now;
    if (auto name = text::trim(req.display_name); !name.empty()) it->second.display_name = std::string(name);
  }
  credit_unproven_peer(server, req.address, req.request_bytes);
  if (req.send_reply) send_accepting_reply(server, req.address, id);
  return id;
}

// The checks of the player's identity: the UID's rejoin cool-down, then a ban
// of the UID (one held in memory because the database did not take it, or
// the players row's).
std::optional<JoinRejected> refuse_identity(UdpServer& server, const std::string& uid) {
  if (server.uid_rejoin_cooldowns.contains(uid)) return JoinRejected{std::string(kRecentlyKicked)};
  if (auto held = server.bans_held_in_memory.find(uid); held != server.bans_held_in_memory.end())
    return banned(held->second);
  std::lock_guard lock(server.state->mutex);
  auto row = fetch_player(server.state->state.database, uid);
  if (row.ok() && row->has_value() && (*row)->banned) return banned((*row)->ban_reason);
  return std::nullopt;
}

// An older session of the same player ends, which frees its place.
void take_over_older_session(UdpServer& server, const std::string& uid) {
  std::optional<std::uint32_t> older;
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [id, s] : server.state->state.sessions) {
      if (s.player_uid == uid) {
        older = id;
        break;
      }
    }
  }
  if (!older) return;
  (void)disconnect_player(server, *older, kReasonReconnected, false);
  apply_script_actions(server);
}

// The checks in their order. The answer when one of them decides the
// request (a refusal, or the id of the live session a repeated request came
// from), else the newcomer to record.
std::variant<Newcomer, JoinOutcome> decide_join(UdpServer& server, const JoinRequestInput& req, Instant now) {
  const std::string ip = ip_text(req.address);
  if (auto refused = refuse_address(server, req, ip, now)) return JoinOutcome{*refused};
  if (auto id = answer_repeated_request(server, req, now)) return JoinOutcome{JoinAccepted{*id}};

  const std::string_view given_uid = text::trim(req.player_uid);
  const bool persistent = !given_uid.empty() && !is_fallback_identity(given_uid);
  if (!persistent && !server.config.allow_name_fallback_uid)
    return JoinOutcome{JoinRejected{"This server requires a persistent player UID (join via Launcher)."}};

  Newcomer newcomer;
  newcomer.ip = ip;
  {
    std::lock_guard lock(server.state->mutex);
    newcomer.id = allocate_session_id(server.next_session_id, server.state->state);
  }
  newcomer.uid = effective_player_uid(given_uid, req.display_name, newcomer.id);
  if (auto refused = refuse_identity(server, newcomer.uid)) return JoinOutcome{*refused};
  take_over_older_session(server, newcomer.uid);
  const std::string_view name = text::trim(req.display_name);
  newcomer.name = name.empty() ? cat("Player", newcomer.id) : std::string(name);
  return newcomer;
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
std::variant<Welcome, JoinRejected> record_session(UdpServer& server, const JoinRequestInput& req,
                                                   const Newcomer& newcomer, Instant now) {
  const ServerConfig& cfg = server.config;
  Welcome welcome;
  {
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    if (st.sessions.size() >= cfg.max_players) return JoinRejected{"Server is full"};

    auto login = login_player(st.database, newcomer.uid, newcomer.name);
    if (!login) return JoinRejected{"DB error: " + login.error().display()};
    apply_held_save(st, login->record);  // a save of this player not yet written is newer than its row
    welcome.is_new = login->is_new;
    if (auto recorded = update_last_ip(st.database, newcomer.uid, newcomer.ip); !recorded)
      log_line_locked(st, cat("[db] last IP of player '", newcomer.uid, "' not saved: ", recorded.error().chain()));
    auto creds = read_account_credentials(st.database, newcomer.uid);
    welcome.has_account = creds.ok() && creds->has_value();

    PlayerSession session = new_player_session(newcomer.id, req.address, req.join_mode, std::move(login->record), now);
    session.logged_in = !cfg.require_account_auth;
    // A session behind the account gate gets its admin role once it has
    // logged in (the account gate gives it then), not before.
    if (session.logged_in) give_listed_admin_role(cfg.admins, st, session);

    collect_welcome(cfg, st, newcomer.id, welcome);
    welcome.joined = clone_player_session(session);
    st.sessions.emplace(newcomer.id, std::move(session));
    const PlayerSession& s = welcome.joined;
    push_history(st, cat("[server] player '", s.display_name, "' joined (id=", s.id, ", uid=", s.player_uid,
                         ", ip=", newcomer.ip, ", role=", s.role, ", new=", welcome.is_new ? "true" : "false", ")"));
  }
  server.session_by_addr[req.address] = newcomer.id;
  server.relay_rates[newcomer.id] = RelayRates{};
  track_unproven_peer(server, req.address, newcomer.id, req.request_bytes, now);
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

// Everything a successful join brings, in this order: the reply, the
// authority and the player's permissions, its money, its saved position or
// the account prompt, the world time, the others' states and then their
// kind-6 datagrams (held, like all that does not fit an unproven address's
// allowance, until the newcomer speaks), and playerJoin with its actions.
void welcome_player(UdpServer& server, const JoinRequestInput& req, const Welcome& welcome) {
  const platform::SocketAddr& to = req.address;
  const PlayerSession& joined = welcome.joined;
  if (req.send_reply) send_accepting_reply(server, to, joined.id);
  if (!elect_world_sync_authority(server)) send_player_permissions(server, joined.id);
  send_datagram_twice(server, to, encode_money_update(joined.cash, joined.bank));
  restore_position_or_prompt(server, to, welcome);
  if (welcome.weather >= 0 || welcome.hour != 255 || welcome.minute != 255)
    send_datagram_twice(server, to, encode_world_time(welcome.hour, welcome.minute, welcome.weather));
  for (const auto& state : welcome.states) send_gated(server, to, state);
  for (const auto& d : welcome.kind6) send_gated(server, to, d);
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
  const Newcomer& newcomer = std::get<Newcomer>(decided);
  auto recorded = record_session(server, req, newcomer, now);
  if (auto* refused = std::get_if<JoinRejected>(&recorded)) return *refused;
  welcome_player(server, req, std::get<Welcome>(recorded));
  return JoinAccepted{newcomer.id};
}

}  // namespace tovrik
