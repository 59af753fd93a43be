// Running the chat commands that scripts register (with commands.register,
// api/commands.h). Every command lives in the global table __tovrik_commands
// (normalised name -> {name, help, handler}), so a reload, which replaces the
// state, takes them all away.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "server/lua/runtime.h"
#include "server/state.h"

struct lua_State;

namespace tovrik::lua {

// The name trimmed of white space, every leading "/" removed (not yet folded).
std::string_view command_name_core(std::string_view name);
// The same with ASCII capitals folded: the key of __tovrik_commands.
std::string normalize_command_name(std::string_view name);

// Runs the command a player typed: `word` as typed after the first "/", `args`
// the following words. Calls the registered handler with (player table,
// argument array, name) on a fresh instruction budget; a failing handler is
// logged as "[lua] error in command '/{}': {}" and the player gets a queued
// "Command /{} failed (see server log)." chat line from "Server". Then raises
// `command` with (player table, name, argument array). Returns whether a
// handler was found and called; false at once for an empty name. Call without
// the ServerState lock; the caller carries out the queued actions afterwards.
bool run_script_command(LuaRuntime& runtime, const PlayerSession& player, std::string_view word,
                        std::span<const std::string> args);

}  // namespace tovrik::lua
