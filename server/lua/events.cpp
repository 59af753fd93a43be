/*
 * Raises named events to the handlers scripts registered and gathers one yes-or-no answer. The
 * emit functions pack C++ arguments, a protected body pushes them, and dispatch_event copies them
 * for each handler in list order. Each handler runs in its own protected call with a renewed
 * instruction budget, while a second budget covers the whole event and ends the loop when spent.
 * The answer starts as true and turns false once a handler returns exactly false.
 */
#include "server/lua/events.h"

#include <lua.hpp>

#include "server/log.h"
#include "server/lua/api/players.h"
#include "server/lua/protected.h"

namespace tovrik::lua {

namespace {

void push_event_arg(lua_State* L, const EventArg& arg) {
  if (const auto* number = std::get_if<double>(&arg)) {
    lua_pushnumber(L, *number);
  } else if (const auto* integer = std::get_if<std::int64_t>(&arg)) {
    lua_pushinteger(L, *integer);
  } else if (const auto* flag = std::get_if<bool>(&arg)) {
    lua_pushboolean(L, *flag ? 1 : 0);
  } else if (const auto* text = std::get_if<std::string_view>(&arg)) {
    lua_pushlstring(L, text->data(), text->size());
  } else if (const auto* player = std::get_if<const PlayerSession*>(&arg)) {
    // The session pointer is dereferenced unchecked, so it must not be null.
    push_player_table(L, **player);
  }
}

struct EmitJob {
  std::string_view event;
  std::span<const EventArg> args;
  // Stays true when there are no handlers or the raise breaks off before one objects.
  bool result = true;
};

int run_emit(lua_State* L, void* data) noexcept {
  auto& job = *static_cast<EmitJob*>(data);
  const int nargs = static_cast<int>(job.args.size());
  luaL_checkstack(L, nargs + 1, "event arguments");
  for (std::size_t i = 0; i < job.args.size(); ++i) push_event_arg(L, job.args[i]);
  dispatch_event(L, job.event, 1, nargs, job.result);
  return 0;
}

}  // namespace

void dispatch_event(lua_State* L, std::string_view event, int first_arg, int nargs, bool& result) {
  // Made absolute because the tables pushed below would shift a relative index. The arguments
  // themselves stay on the stack for the caller to remove.
  first_arg = lua_absindex(L, first_arg);
  luaL_checkstack(L, nargs + 6, "raising an event");
  // Everything from here on, the look-up included (it may run metamethods a
  // script installed), counts against the event's budget.
  open_event_budget(L);
  reset_instruction_budget(L);
  if (lua_getglobal(L, kHandlersGlobal) != LUA_TTABLE) {
    lua_pop(L, 1);
    // Every return closes the budget, but an error raised in between skips this, so callers close
    // it again after their protected call.
    close_event_budget(L);
    return;
  }
  lua_pushlstring(L, event.data(), event.size());
  if (lua_gettable(L, -2) != LUA_TTABLE) {
    lua_pop(L, 2);
    close_event_budget(L);
    return;
  }
  const int list = lua_gettop(L);
  // Handlers added while this raise runs are not called by it.
  const lua_Unsigned n = lua_rawlen(L, list);
  lua_pushcfunction(L, traceback_handler);
  const int message_handler = lua_gettop(L);
  lua_Unsigned first_not_run = 0;
  // The raw length is whatever border the table has (a script can make it
  // 2^61 with a few dozen entries), so every entry looked at, a skipped one
  // too, counts against the event's budget: the loop ends with it.
  for (lua_Unsigned i = 1; i <= n; ++i) {
    if (event_budget_spent(L)) {
      // Entries are numbered from 1, so zero can mean that the loop was not cut short.
      first_not_run = i;
      break;
    }
    if (lua_rawgeti(L, list, static_cast<lua_Integer>(i)) != LUA_TFUNCTION) {
      lua_pop(L, 1);
      charge_skipped_entry(L);
      continue;
    }
    charge_handler_start(L);
    // The call consumes its arguments, so each handler gets new copies. Tables are copied by
    // reference: a change one handler makes to the player table is seen by the next.
    for (int k = 0; k < nargs; ++k) lua_pushvalue(L, first_arg + k);
    reset_instruction_budget(L);
    if (lua_pcall(L, nargs, 1, message_handler) == LUA_OK) {
      // Only the boolean false counts; nil or no result leaves the answer alone, and a later true
      // can't undo it. A handler that fails is logged and the next one still runs.
      if (lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) == 0) result = false;
    } else {
      std::size_t len = 0;
      const char* message = lua_tolstring(L, -1, &len);
      log_line_noexcept(vm_context(L).server_state, "[lua] error in on('", event, "') handler #", i,
                        ": ", std::string_view(message != nullptr ? message : "?", len));
    }
    // Success and failure each leave one value, the result or the error, so a single pop fits
    // both.
    lua_pop(L, 1);
  }
  const std::uint64_t budget = event_instruction_limit(L);
  close_event_budget(L);
  if (first_not_run != 0) {
    log_line_noexcept(vm_context(L).server_state, "[lua] on('", event, "'): handlers #", first_not_run, " to #",
                      n, " not run, the event used up its instruction budget (", budget, ")");
  }
  // Removes the traceback handler, the handler list and the table of all events.
  lua_pop(L, 3);
}

bool emit_event(LuaRuntime& runtime, std::string_view event, std::span<const EventArg> args) {
  lua_State* L = runtime.vm.get();
  // Without a Lua state nobody can object, so the answer is true.
  if (L == nullptr) return true;
  EmitJob job{event, args};
  const int top = lua_gettop(L);
  run_protected(L, run_emit, &job);
  close_event_budget(L);  // also when the raise was left by an error
  lua_settop(L, top);
  return job.result;
}

void emit_player_join(LuaRuntime& runtime, const PlayerSession& session, bool is_new) {
  const EventArg args[] = {&session, is_new};
  emit_event(runtime, "playerJoin", args);
}

void emit_player_move(LuaRuntime& runtime, const PlayerSession& session) {
  const EventArg args[] = {&session};
  emit_event(runtime, "playerMove", args);
}

void emit_vehicle_enter(LuaRuntime& runtime, const PlayerSession& session, std::uint64_t model) {
  // Event integers are signed, so a model of 2^63 or more reaches scripts as a negative number.
  const EventArg args[] = {&session, static_cast<std::int64_t>(model)};
  emit_event(runtime, "vehicleEnter", args);
}

void emit_player_death(LuaRuntime& runtime, const PlayerSession& session) {
  const EventArg args[] = {&session};
  emit_event(runtime, "playerDeath", args);
}

bool emit_chat_message(LuaRuntime& runtime, const PlayerSession& session, std::string_view text) {
  const EventArg args[] = {&session, text};
  // The handlers' answer is passed on here; the other emitters above drop it.
  return emit_event(runtime, "chatMessage", args);
}

}  // namespace tovrik::lua
