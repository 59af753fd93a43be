// The server's shared state: identity texts, the database connection, the
// connected players, the queue of script actions, the loaded resources, the
// world state and a bounded history of log lines. All of it sits behind one
// mutex (SharedServerState) and is reached only while that mutex is held.
// The lines of the history are written by the log (log.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/udp.h"
#include "proto/tvcp_state.h"
#include "server/db/database.h"
#include "server/db/players.h"
#include "server/script_action.h"

namespace tovrik {

struct ServerConfig;

// One resource whose entry script ran, with its manifest's texts after the
// defaults were applied (entry as written in the manifest).
struct LoadedResource {
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string entry;

  bool operator==(const LoadedResource&) const = default;
};

// A session's last accepted player state, as decoded, with the server's
// session id and rebuilt flags already in it.
using PlayerSnapshot = tvcp::PlayerState;

using SteadyTime = std::chrono::steady_clock::time_point;

// Whether a player UID is a fallback identity, made by admission for a player
// without a persistent UID: at least 5 bytes, beginning with "name_" or
// "peer_" (byte for byte).
bool is_fallback_identity(std::string_view player_uid);

// One connected player. Session ids are never 0.
struct PlayerSession {
  std::string player_uid;  // persistent UID, or a "name_"/"peer_" fallback identity
  std::string display_name;
  // The name given at join: admin name entries are matched against it, never
  // against a display name that later states changed.
  std::string admitted_name;
  std::string role;
  std::string outfit_json;
  std::string kv_json;
  std::optional<PlayerSnapshot> last_state;
  // The latest kind-6 datagram of each sub-kind 1, 2 and 3.
  std::array<std::optional<std::vector<std::uint8_t>>, 3> kind6_cache;
  SteadyTime last_seen{};
  SteadyTime last_move_at{};  // time of the last playerMove event
  platform::SocketAddr address;
  std::int64_t cash = 0;
  std::int64_t bank = 0;
  std::int64_t xp = 0;
  std::int64_t level = 0;
  std::int64_t model_hash = 0;
  std::uint64_t veh_model = 0;  // 0 when not in a vehicle
  std::int64_t first_seen = 0;  // Unix seconds
  std::int64_t joined_at = 0;   // Unix seconds
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float heading = 0.0f;
  wire::Vec3 last_move_pos{};  // position at the last playerMove event
  bool in_vehicle = false;
  bool dead = false;
  bool logged_in = true;  // the account gate has been passed
  std::uint8_t join_mode = 0;
};

// A player ban the database has not taken yet.
struct HeldBan {
  std::string player_uid;
  std::string reason;
};

// Player saves and bans on their way to the database (server/net/autosave.h):
// the saves of the sessions that ended in this worker step, written together
// at its end, and while the database is stalled (another connection held its
// lock when a write came) everything it did not take, written with the next
// autosave and at shutdown.
struct HeldWrites {
  std::vector<PlayerRecord> saves;  // at most one per UID, the newest
  std::vector<HeldBan> bans;
  bool stalled = false;
};

struct ServerState {
  std::string name;
  std::string description;
  std::string tags;
  std::string version;
  std::vector<ScriptAction> script_actions;  // oldest first, at most kMaxQueuedScriptActions (net/limits.h)
  std::deque<std::string> history;           // oldest first, at most kHistoryLines (log.h)
  std::vector<LoadedResource> resources;     // in load order
  Database database;
  HeldWrites held_writes;
  std::unordered_map<std::uint32_t, PlayerSession> sessions;
  std::int16_t weather = -1;  // -1 = unset
  std::uint8_t hour = 255;    // 255 = unset
  std::uint8_t minute = 255;  // 255 = unset
  std::uint32_t world_sync_authority = 0;  // 0 = none
  std::uint16_t max_players = 0;
  bool password_required = false;
};

struct SharedServerState {
  std::mutex mutex;
  ServerState state;
};

using ServerStateHandle = std::shared_ptr<SharedServerState>;

// Wraps a state to be shared between threads.
ServerStateHandle share_server_state(ServerState state);

// The start state for a normalised configuration, owning the open database.
ServerState new_server_state(const ServerConfig& config, Database database);

// A session for a record that has just logged in: the record's texts, money,
// progress, model and first_seen, its position narrowed to 32 bits.
PlayerSession new_player_session(std::uint32_t id, const platform::SocketAddr& address,
                                 std::uint8_t join_mode, PlayerRecord record, SteadyTime now);

// The other way: the record a session is saved as, the same fields with the
// position widened, last_seen = now and no ban.
PlayerRecord build_player_save(const PlayerSession& session);

// The next free session id from the worker's counter (never 0; the counter
// then names the next id to try). The caller holds the lock.
std::uint32_t allocate_session_id(std::uint32_t& next_session_id, const ServerState& state);

// The smallest session id, 0 when there is no session. The caller holds the lock.
std::uint32_t lowest_session_id(const ServerState& state);
// The smallest of `extra_id` and every session id. The caller holds the lock.
std::uint32_t lowest_session_id(const ServerState& state, std::uint32_t extra_id);

// Whether a session has this id; takes the caller's lock over and releases it
// before returning.
bool is_session_id(std::unique_lock<std::mutex> lock, const ServerState& state, std::uint32_t id);

// An independent copy of every field, to use after the lock is released.
PlayerSession clone_player_session(const PlayerSession& session);

// Every session in the map's iteration order. The caller holds the lock.
std::vector<PlayerSession*> collect_players(ServerState& state);
std::vector<const PlayerSession*> collect_players(const ServerState& state);

// Sorts by ascending session id.
void sort_players_by_id(std::vector<PlayerSession*>& players);
void sort_players_by_id(std::vector<const PlayerSession*>& players);

}  // namespace tovrik
