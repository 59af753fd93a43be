// Raising game events: the server raises an event with a list of values and
// calls every handler scripts registered for it (with on, api/events.h) in
// registration order, each with the whole instruction limit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "server/lua/runtime.h"
#include "server/state.h"

struct lua_State;

namespace tovrik::lua {

// One value handed to the handlers: a float, an integer, a boolean, a string,
// or the player table of a session. Views and pointers must stay valid for
// the length of the emit call.
using EventArg = std::variant<double, std::int64_t, bool, std::string_view, const PlayerSession*>;

// Raises `event` with the values: every handler in __tovrik_handlers[event]
// is called in a protected call with a fresh instruction budget; an error is
// logged as "[lua] error in on('{}') handler #{}: {}" and the next handler
// runs. Returns false when a handler's first result was the boolean false,
// else true (also when nothing is registered, or when the values cannot be
// made, in which case no handler runs). Call without the ServerState lock.
bool emit_event(LuaRuntime& runtime, std::string_view event, std::span<const EventArg> args);

// The raisers of the events the dispatcher and admission raise. Each makes the
// player table from the given session (a copy taken under the lock and used
// after its release).
void emit_player_join(LuaRuntime& runtime, const PlayerSession& session, bool is_new);
void emit_player_move(LuaRuntime& runtime, const PlayerSession& session);
void emit_vehicle_enter(LuaRuntime& runtime, const PlayerSession& session, std::uint64_t model);
void emit_player_death(LuaRuntime& runtime, const PlayerSession& session);
// The chat line trimmed; false means the line is not relayed.
bool emit_chat_message(LuaRuntime& runtime, const PlayerSession& session, std::string_view text);

// For protected code that already holds the values on its stack: raises
// `event` with the `nargs` values from stack index `first_arg`. `result` is
// set to false when a handler returns false, and left alone otherwise.
void dispatch_event(lua_State* L, std::string_view event, int first_arg, int nargs, bool& result);

}  // namespace tovrik::lua
