/*
 * Converts between the saved form of a player and the live session, and answers questions about
 * the session map. A stored record becomes a session at login, and a session is turned back into a
 * record for saving; positions narrow to float on the way in and widen on the way out. Session ids
 * come from a counter held by the caller, checked against the sessions present. These functions
 * take no lock themselves, so the map must not change while they read it.
 */
#include "server/state.h"

#include <algorithm>
#include <limits>

#include "proto/version.h"
#include "server/config.h"

namespace tovrik {

namespace {

// The successor of a session id counter value, skipping 0 on wrap-around.
std::uint32_t next_id(std::uint32_t n) {
  // 4294967295 is followed by 1, so 0 stays free to mean "no session".
  return n == std::numeric_limits<std::uint32_t>::max() ? 1 : n + 1;
}

}  // namespace

bool is_fallback_identity(std::string_view player_uid) {
  return player_uid.starts_with("name_") || player_uid.starts_with("peer_");
}

ServerStateHandle share_server_state(ServerState state) {
  // The empty braces build the mutex in place, since a std::mutex can be neither copied nor moved.
  return ServerStateHandle(new SharedServerState{{}, std::move(state)});
}

// Weather, clock and world_sync_authority are not set here and keep the unset values of their
// declarations.
ServerState new_server_state(const ServerConfig& config, Database database) {
  ServerState state;
  state.name = config.name;
  state.description = config.description;
  state.tags = config.tags;
  state.version = kVersion;
  state.database = std::move(database);
  state.max_players = config.max_players;
  state.password_required = has_password(config);
  return state;
}

PlayerSession new_player_session(std::uint32_t id, const platform::SocketAddr& address,
                                 std::uint8_t join_mode, PlayerRecord record, SteadyTime now) {
  PlayerSession s;
  s.player_uid = std::move(record.player_uid);
  // Copied before the next line moves the text out of the record; in the other order admitted_name
  // could end up empty.
  s.admitted_name = record.display_name;
  s.display_name = std::move(record.display_name);
  s.role = std::move(record.role);
  s.outfit_json = std::move(record.outfit_json);
  s.kv_json = std::move(record.kv_json);
  s.last_seen = now;
  s.last_move_at = now;
  s.address = address;
  s.cash = record.cash;
  s.bank = record.bank;
  s.xp = record.xp;
  s.level = record.level;
  s.model_hash = record.model_hash;
  s.veh_model = 0;
  s.first_seen = record.first_seen;
  s.joined_at = unix_seconds_now();
  s.id = id;
  s.x = static_cast<float>(record.last_x);
  s.y = static_cast<float>(record.last_y);
  s.z = static_cast<float>(record.last_z);
  s.heading = static_cast<float>(record.last_heading);
  // Needs the position set above, so that the first movement is measured from the spawn point and
  // not from the origin.
  s.last_move_pos = {s.x, s.y, s.z};
  s.in_vehicle = false;
  s.dead = false;
  s.logged_in = true;
  s.join_mode = join_mode;
  return s;
}

PlayerRecord build_player_save(const PlayerSession& s) {
  PlayerRecord r;
  r.player_uid = s.player_uid;
  r.display_name = s.display_name;
  r.role = s.role;
  r.outfit_json = s.outfit_json;
  r.kv_json = s.kv_json;
  r.first_seen = s.first_seen;
  r.cash = s.cash;
  r.bank = s.bank;
  r.xp = s.xp;
  r.level = s.level;
  r.model_hash = s.model_hash;
  r.last_x = s.x;
  r.last_y = s.y;
  r.last_z = s.z;
  r.last_heading = s.heading;
  // Wall-clock time, because the session's own last_seen is a steady_clock value that means
  // nothing after a restart.
  r.last_seen = unix_seconds_now();
  r.ban_reason.clear();
  r.banned = false;
  return r;
}

// The counter moves on before the id is returned, so a second call gives another id even if the
// first was not inserted yet. With the counter at 5 and sessions 5 and 6 present, it returns 7 and
// leaves 8.
std::uint32_t allocate_session_id(std::uint32_t& next_session_id, const ServerState& state) {
  std::uint32_t candidate = next_session_id == 0 ? 1 : next_session_id;
  next_session_id = next_id(candidate);
  while (state.sessions.contains(candidate)) {
    candidate = next_session_id;
    next_session_id = next_id(candidate);
  }
  return candidate;
}

std::uint32_t lowest_session_id(const ServerState& state) {
  if (state.sessions.empty()) return 0;
  std::uint32_t lowest = state.sessions.begin()->first;
  for (const auto& [id, session] : state.sessions) lowest = std::min(lowest, id);
  return lowest;
}

std::uint32_t lowest_session_id(const ServerState& state, std::uint32_t extra_id) {
  // The empty case is decided first because the other overload returns 0 there, which would win
  // over any extra_id.
  return state.sessions.empty() ? extra_id : std::min(extra_id, lowest_session_id(state));
}

// The lock must be owned on entry, since unlocking one that is not throws. The answer is read
// before the release and may be outdated once the caller sees it.
bool is_session_id(std::unique_lock<std::mutex> lock, const ServerState& state, std::uint32_t id) {
  const bool found = state.sessions.contains(id);
  lock.unlock();
  return found;
}

PlayerSession clone_player_session(const PlayerSession& session) { return session; }

// The pointers lead into the map itself: inserting sessions leaves them valid, erasing a session
// makes its pointer dangle.
std::vector<PlayerSession*> collect_players(ServerState& state) {
  std::vector<PlayerSession*> out;
  out.reserve(state.sessions.size());
  for (auto& [id, session] : state.sessions) out.push_back(&session);
  return out;
}

std::vector<const PlayerSession*> collect_players(const ServerState& state) {
  std::vector<const PlayerSession*> out;
  out.reserve(state.sessions.size());
  for (const auto& [id, session] : state.sessions) out.push_back(&session);
  return out;
}

void sort_players_by_id(std::vector<PlayerSession*>& players) {
  std::stable_sort(players.begin(), players.end(),
                   [](const PlayerSession* a, const PlayerSession* b) { return a->id < b->id; });
}

void sort_players_by_id(std::vector<const PlayerSession*>& players) {
  std::stable_sort(players.begin(), players.end(),
                   [](const PlayerSession* a, const PlayerSession* b) { return a->id < b->id; });
}

}  // namespace tovrik
