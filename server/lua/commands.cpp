/*
 * Looks up a typed command in the scripts' command table, calls its handler, then raises the
 * command event whether or not a handler was found. The word is normalised outside Lua; the rest
 * is one body under run_protected that reports back through a CommandJob. A handler's error is
 * caught inside that body, logged and answered with a queued chat line, so the event still
 * follows.
 */
#include "server/lua/commands.h"

#include <lua.hpp>

#include <mutex>

#include "proto/text.h"
#include "server/log.h"
#include "server/lua/api/frame.h"
#include "server/lua/api/players.h"
#include "server/lua/events.h"
#include "server/lua/protected.h"

namespace tovrik::lua {

namespace {

// Looks up __tovrik_commands[name].handler; leaves it (or nil) on the stack.
int look_up_handler(lua_State* L) {
  if (lua_getglobal(L, kCommandsGlobal) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushvalue(L, 1);
  // This get is not raw, so a script's metamethod may run or raise here; the caller therefore
  // makes the look-up a protected call.
  if (lua_gettable(L, -2) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  lua_getfield(L, -1, "handler");
  return 1;
}

// Takes borrowed inputs into the protected body and brings the outcome back. The flags live
// outside Lua, so they keep their values when an error leaves the body early.
struct CommandJob {
  const PlayerSession* player;
  std::string_view name;
  std::span<const std::string> args;
  bool built = false;
  bool found = false;
};

void queue_failure_reply(const ServerStateHandle& state, std::uint32_t player_id,
                         std::string_view name) noexcept {
  // The text is built before the lock is taken, and an exception only loses the reply: none may
  // escape into the Lua call around this.
  try {
    Chat reply{1, player_id, "Server", cat("Command /", name, " failed (see server log).")};
    std::lock_guard<std::mutex> lock(state->mutex);
    (void)queue_action(state->state, std::move(reply));
  } catch (...) {
  }
}

int run_command(lua_State* L, void* data) noexcept {
  auto& job = *static_cast<CommandJob*>(data);
  luaL_checkstack(L, 12, "running a command");
  push_player_table(L, *job.player);  // 1
  lua_createtable(L, static_cast<int>(job.args.size()), 0);  // 2
  for (std::size_t i = 0; i < job.args.size(); ++i) {
    lua_pushlstring(L, job.args[i].data(), job.args[i].size());
    lua_rawseti(L, 2, static_cast<lua_Integer>(i + 1));
  }
  lua_pushlstring(L, job.name.data(), job.name.size());  // 3
  job.built = true;

  // A lookup that fails (a script's metamethod raising) finds nothing.
  reset_instruction_budget(L);
  lua_pushcfunction(L, look_up_handler);
  lua_pushvalue(L, 3);
  if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TFUNCTION) {
    job.found = true;
    lua_pushcfunction(L, traceback_handler);
    // The traceback handler must lie below the function it serves: it ends up at 4 and the
    // function at 5, so gettop minus 1 gives 4.
    lua_insert(L, -2);
    const int message_handler = lua_gettop(L) - 1;
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // Renewed so that the look-up's instructions are not taken from the handler's share.
    reset_instruction_budget(L);
    if (lua_pcall(L, 3, 0, message_handler) != LUA_OK) {
      std::size_t len = 0;
      const char* message = lua_tolstring(L, -1, &len);
      const ServerStateHandle& state = vm_context(L).server_state;
      log_line_noexcept(state, "[lua] error in command '/", job.name, "': ",
                        std::string_view(message != nullptr ? message : "?", len));
      queue_failure_reply(state, job.player->id, job.name);
      lua_pop(L, 1);
    }
  }
  // Drops whatever the look-up and the call left, so the event's three arguments start at index 4.
  lua_settop(L, 3);

  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_pushvalue(L, 2);
  bool ignored = true;
  dispatch_event(L, "command", 4, 3, ignored);
  return 0;
}

}  // namespace

std::string_view command_name_core(std::string_view name) {
  std::string_view core = text::trim(name);
  while (!core.empty() && core.front() == '/') core.remove_prefix(1);
  return core;
}

std::string normalize_command_name(std::string_view name) {
  return text::ascii_lower(command_name_core(name));
}

bool run_script_command(LuaRuntime& runtime, const PlayerSession& player, std::string_view word,
                        std::span<const std::string> args) {
  const std::string name =
      text::is_valid_utf8(word) ? normalize_command_name(word)
                                : normalize_command_name(text::decode_lossy(word));
  // A word of only slashes and white space ends up here.
  if (name.empty()) return false;
  lua_State* L = runtime.vm.get();
  if (L == nullptr) return false;
  CommandJob job{&player, name, args};
  const int top = lua_gettop(L);
  run_protected(L, run_command, &job);
  close_event_budget(L);  // also when the command event was left by an error
  lua_settop(L, top);
  return job.built && job.found;
}

}  // namespace tovrik::lua
