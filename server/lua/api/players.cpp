/*
 * Lets scripts look up connected players and ask for effects on them. Lookups clone the sessions
 * inside the locked step, and the push step then builds Lua tables from the clones. Effects check
 * and cut their arguments first, then queue an action that owns copies of its texts; only a
 * teleport also changes the session directly. push_player_table is the one place that decides
 * which session fields scripts see.
 */
#include "server/lua/api/players.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proto/text.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "server/lua/api/frame.h"

namespace tovrik::lua {
namespace {

// Clients refuse a point with a component of this magnitude or more.
constexpr float kMaxCoordinate = 100000.0f;

int players_all(lua_State* L) {
  return api_call_locked<std::vector<PlayerSession>>(
      L,
      [&](ServerState& s) -> Result<std::vector<PlayerSession>> {
        std::vector<const PlayerSession*> found = collect_players(std::as_const(s));
        // Counted before the sessions are cloned, so the count comes ahead of the costly part.
        count_result_rows(L, found.size());
        // Sorts the pointers and not the sessions, so no large object is moved; fewer than two
        // need no sorting. The list handed to scripts is therefore ordered by id.
        if (found.size() >= 2) sort_players_by_id(found);
        std::vector<PlayerSession> copies;
        copies.reserve(found.size());
        // The pointers refer into the server state and must not leave this step, so the result is
        // made of clones.
        for (const PlayerSession* p : found) copies.push_back(clone_player_session(*p));
        return copies;
      },
      [](lua_State* L, const std::vector<PlayerSession>& players) {
        push_array(L, players, push_player_table);
        return 1;
      });
}

int players_get(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  return api_call_locked<std::optional<PlayerSession>>(
      L,
      [&](ServerState& s) -> Result<std::optional<PlayerSession>> {
        auto it = s.sessions.find(id);
        // An unknown id is no error: the empty optional is pushed as nil.
        if (it == s.sessions.end()) return std::optional<PlayerSession>();
        return std::optional<PlayerSession>(clone_player_session(it->second));
      },
      [](lua_State* L, const std::optional<PlayerSession>& player) {
        if (player) {
          push_player_table(L, *player);
        } else {
          lua_pushnil(L);
        }
        return 1;
      });
}

// Queues one action and hands back what the body returns.
template <class Action>
Result<NoValue> queued(ServerState& s, Action&& action) {
  // Forwarding lets a temporary action be moved into the queue with its strings. A refused action
  // becomes the error of the whole call.
  if (Status q = queue_action(s, std::forward<Action>(action)); !q) return std::move(q).error();
  return NoValue{};
}

// kick and ban: the reason given (an empty one stays empty), else the default.
// The reason reaches the player in a notice, so it is cut to what one carries
// (before anything reads it).
template <class Action>
int queue_disconnect(lua_State* L, const char* default_reason) {
  const std::uint32_t id = arg_session_id(L, 1);
  // The view refers to the Lua argument or to the literal default, and both outlive this call. The
  // action gets its own std::string because it stays queued after the call returns.
  const std::string_view reason = opt_text_prefix(L, 2, tvcp::kNoticeTextMax).value_or(default_reason);
  return api_call_locked<NoValue>(
      L, [&](ServerState& s) { return queued(s, Action{id, std::string(reason)}); }, push_nothing);
}

int players_kick(lua_State* L) { return queue_disconnect<KickPlayer>(L, "Kicked by server"); }
int players_ban(lua_State* L) { return queue_disconnect<BanPlayer>(L, "Banned by server"); }

// The texts of notices and chat lines are cut to what their datagrams carry
// before anything reads them; the cut texts are then trimmed.
int players_notify(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  const std::string_view title = arg_text_prefix(L, 2, tvcp::kNoticeTitleMax);
  const std::string_view message = arg_text_prefix(L, 3, tvcp::kNoticeTextMax);
  return api_call_locked<NoValue>(
      L,
      [&](ServerState& s) {
        return queued(s, Notify{id, std::string(text::cut_text(title, tvcp::kNoticeTitleMax)),
                                std::string(text::cut_text(message, tvcp::kNoticeTextMax))});
      },
      push_nothing);
}

// Shared by chat and broadcast, which differ only in the id: chat passes a session id and
// broadcast passes 0.
int queue_server_chat(lua_State* L, std::uint32_t id, std::string_view message) {
  return api_call_locked<NoValue>(
      L,
      [&](ServerState& s) {
        return queued(s, Chat{1, id, "Server", std::string(text::cut_text(message, tvcp::kMaxChatTextLen))});
      },
      push_nothing);
}

int players_chat(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  const std::string_view message = arg_text_prefix(L, 2, tvcp::kMaxChatTextLen);
  return queue_server_chat(L, id, message);
}

int players_broadcast(lua_State* L) {
  const std::string_view message = arg_text_prefix(L, 1, tvcp::kMaxChatTextLen);
  return queue_server_chat(L, 0, message);
}

int players_teleport(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  // Narrowed before the check, so the limit is applied to the value that is stored and queued. For
  // instance 99999.999 rounds to 100000 as a 32-bit float and is refused, though the number the
  // script gave was below the limit.
  const float point[3] = {narrow_to_f32(arg_number(L, 2)), narrow_to_f32(arg_number(L, 3)),
                          narrow_to_f32(arg_number(L, 4))};
  for (const float v : point) {
    // The finite test is needed on its own, since a NaN compares false with the limit and would
    // pass. The error is raised here, before the locked step starts.
    if (!std::isfinite(v) || std::fabs(v) >= kMaxCoordinate) {
      raise_message(L, "teleport coordinates must be finite and within ±100000");
    }
  }
  return api_call_locked<NoValue>(
      L,
      [&](ServerState& s) -> Result<NoValue> {
        // Checked before the position changes, so a refused teleport does not leave the session at
        // a point for which no action was queued.
        if (Status room = check_action_room(s); !room) return std::move(room).error();
        // The session takes the new position at once, so a later lookup in the same script already
        // sees it unless something else has moved the player. An id without a session changes no
        // position, but the action is queued all the same.
        if (auto it = s.sessions.find(id); it != s.sessions.end()) {
          it->second.x = point[0];
          it->second.y = point[1];
          it->second.z = point[2];
        }
        return queued(s, TeleportPlayer{id, point[0], point[1], point[2]});
      },
      push_nothing);
}

}  // namespace

// Leaves exactly one new value on the stack, as push_array and the handlers' callers need. The key
// names are what scripts read, so renaming one breaks them. The table is presized for its 15 keys.
void push_player_table(lua_State* L, const PlayerSession& s) {
  lua_createtable(L, 0, 15);
  set_integer_field(L, "id", static_cast<lua_Integer>(s.id));
  set_text_field(L, "uid", s.player_uid);
  set_text_field(L, "name", s.display_name);
  set_text_field(L, "role", s.role);
  set_integer_field(L, "cash", s.cash);
  set_integer_field(L, "bank", s.bank);
  set_integer_field(L, "xp", s.xp);
  set_integer_field(L, "level", s.level);
  set_number_field(L, "x", s.x);
  set_number_field(L, "y", s.y);
  set_number_field(L, "z", s.z);
  set_number_field(L, "heading", s.heading);
  set_flag_field(L, "in_vehicle", s.in_vehicle);
  set_integer_field(L, "veh_model", static_cast<lua_Integer>(s.veh_model));
  set_flag_field(L, "dead", s.dead);
}

void add_players_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"all", players_all},
      {"get", players_get},
      {"kick", players_kick},
      {"ban", players_ban},
      {"notify", players_notify},
      {"chat", players_chat},
      {"broadcast", players_broadcast},
      {"teleport", players_teleport},
      {nullptr, nullptr},
  };
  // Adds to the table already on top and leaves it there, which lets the money functions go into
  // the same table afterwards.
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
