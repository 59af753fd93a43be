// The frame every Lua API function shares.
//
// An API function is a lua_CFunction built in three phases:
//
//   1. Read the arguments with the arg_* readers below. They raise Lua's
//      bad-argument error, so nothing with a destructor may exist yet; they
//      hand back plain values and views into the Lua strings on the stack.
//   2. Run the C++ body through api_call (or api_call_locked, which holds the
//      ServerState lock for the body's length only). The body returns an
//      owned Result<T>; C++ exceptions are caught there. A failed Result
//      becomes a Lua error whose message is the error's outermost text only
//      (a database error made as "reading server_kv" over SQLite's message
//      reaches the script as "reading server_kv").
//   3. The push function turns the T into Lua values. It runs protected,
//      after the lock is released, and returns the number of values it
//      pushed; it uses only the Lua C API (no C++ objects of its own, no
//      exceptions). An out-of-memory error while pushing is raised to the
//      script like any other.
//
// The Lua error is raised last, after every C++ object of the call is gone.
//
//   int l_example(lua_State* L) {
//     const std::uint32_t id = arg_session_id(L, 1);
//     return api_call_locked<std::string>(
//         L,
//         [&](ServerState& s) -> Result<std::string> {
//           auto it = s.sessions.find(id);
//           if (it == s.sessions.end()) return Error("player not found");
//           return it->second.display_name;
//         },
//         [](lua_State* L, const std::string& name) {
//           lua_pushlstring(L, name.data(), name.size());
//           return 1;
//         });
//   }
//
// A body without a result returns Result<NoValue> and pushes nothing.
// Code that must read Lua values into C++ data (a table into JSON) does so
// before the body, under run_protected, writing into an object that the
// caller owns.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/error.h"
#include "server/lua/api/cost.h"
#include "server/lua/protected.h"
#include "server/lua/runtime.h"
#include "server/net/limits.h"
#include "server/state.h"

namespace tovrik::lua {

// ---- Arguments (phase 1). Each may raise the bad-argument error. ----

// A text: a string, or a number in its Lua string form; valid UTF-8. The view
// stays valid while the argument is on the stack. Its length is charged to
// the instruction budget before it is checked.
std::string_view arg_text(lua_State* L, int index);
// nil and absence alike give nothing.
std::optional<std::string_view> opt_text(lua_State* L, int index);
// A text that is cut to at most `cap` bytes (at a character boundary) before
// anything looks at it: only those bytes are charged, checked and used, so a
// text of any length costs no more than its cap.
std::string_view arg_text_prefix(lua_State* L, int index, std::size_t cap);
std::optional<std::string_view> opt_text_prefix(lua_State* L, int index, std::size_t cap);
// A number, or a string Lua converts to one.
lua_Number arg_number(lua_State* L, int index);
std::optional<lua_Number> opt_number(lua_State* L, int index);
// A function; nothing else is accepted.
void arg_function(lua_State* L, int index);

// A session id: an integer 0..4294967295, a float above -1 and below
// 4294967296 (cut toward zero), or a string that converts to such a number.
std::uint32_t arg_session_id(lua_State* L, int index);

// A signed 64-bit integer: an integer, a float cut toward zero (it must lie in
// the 64-bit range), or a string that converts to such a number.
lua_Integer arg_truncated_integer(lua_State* L, int index);
std::optional<lua_Integer> opt_truncated_integer(lua_State* L, int index);

// A double narrowed to single precision; values beyond its range become
// infinite (with their sign) instead of being undefined.
float narrow_to_f32(double value);

// Raises `message` as the Lua error, without a position prefix. Only for use
// while no C++ object with a destructor is alive.
[[noreturn]] void raise_message(lua_State* L, const char* message);

// ---- The body (phase 2). ----

// The result of a body that hands nothing back.
struct NoValue {};

// The text a script sees for a failed operation: its outermost message.
inline const std::string& lua_error_from_display(const Error& error) { return error.display(); }

// Takes the shared state's lock for the length of one API body.
inline std::unique_lock<std::mutex> lock_server_state(const ServerStateHandle& state) {
  return std::unique_lock<std::mutex>(state->mutex);
}

// Runs fn(ServerState&) with the shared state's lock held, for bodies that do
// part of their work (JSON conversion) outside the lock.
template <class Fn>
auto with_locked_state(lua_State* L, Fn&& fn) {
  const ServerStateHandle& shared = vm_context(L).server_state;
  auto lock = lock_server_state(shared);
  return fn(shared->state);
}

// An error when the action queue is full; bodies that change state before
// they queue check it first. The caller holds the lock.
inline Status check_action_room(const ServerState& state) {
  // Made once: a script may meet it many times in a row.
  static const std::string kQueueFull = cat("script action queue is full (", kMaxQueuedScriptActions, " actions)");
  if (state.script_actions.size() >= kMaxQueuedScriptActions) return Error(kQueueFull);
  return {};
}

// Appends one action to the queue, or fails when it is full; the caller holds
// the lock. Texts that go into a datagram are cut by the caller to what the
// datagram carries, so the queue never holds more than it will send.
template <class Action>
Status queue_action(ServerState& state, Action&& action) {
  if (Status room = check_action_room(state); !room) return room;
  // Constructed in place: moving a whole variant trips a false
  // maybe-uninitialized warning in GCC 12's optimiser.
  state.script_actions.emplace_back(std::in_place_type<std::decay_t<Action>>,
                                    std::forward<Action>(action));
  return {};
}

// ---- The push (phase 3). ----

// t[key] = value for the table on top of the stack.
inline void set_text_field(lua_State* L, const char* key, std::string_view value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, key);
}
inline void set_integer_field(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}
inline void set_number_field(lua_State* L, const char* key, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
inline void set_flag_field(lua_State* L, const char* key, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

// Pushes a new table with push_one(L, item) stored at 1..n.
template <class T, class PushOne>
void push_array(lua_State* L, const std::vector<T>& items, PushOne push_one) {
  lua_createtable(L, static_cast<int>(items.size()), 0);
  lua_Integer i = 0;
  for (const T& item : items) {
    push_one(L, item);
    lua_rawseti(L, -2, ++i);
  }
}

// A push for bodies without results.
inline int push_nothing(lua_State*, const NoValue&) { return 0; }

// ---- The call: the three phases put together. ----

namespace detail {

// Pushes the text as the error object under protection; returns
// kProtectedError (the error object, or the memory error, is on top).
int push_error_object(lua_State* L, std::string_view text) noexcept;

template <class T, class Push>
struct PushJob {
  const T* value;
  Push* push;
};

template <class T, class Push>
int run_push(lua_State* L, void* data) noexcept {
  auto* job = static_cast<PushJob<T, Push>*>(data);
  return (*job->push)(L, *job->value);
}

// Everything with a destructor lives in here and is gone when it returns.
template <class T, class Body, class Push>
int run_api_body(lua_State* L, Body& body, Push& push) noexcept {
  try {
    Result<T> outcome = body();
    if (!outcome.ok()) return push_error_object(L, lua_error_from_display(outcome.error()));
    PushJob<T, Push> job{&outcome.value(), &push};
    return run_protected(L, &run_push<T, Push>, &job);
  } catch (const std::exception& e) {
    return push_error_object(L, e.what());
  } catch (...) {
    return push_error_object(L, "internal error");
  }
}

}  // namespace detail

// Runs `body` (a callable returning Result<T>), then `push` (a callable taking
// lua_State* and const T&, returning the number of values pushed). Returns
// what a lua_CFunction returns; a failure is raised as a Lua error.
// The call and what the body counted of its work (count_instructions) are
// charged before the results or the error reach the script: a spent budget
// raises the limit error instead.
template <class T, class Body, class Push>
int api_call(lua_State* L, Body&& body, Push&& push) {
  luaL_checkstack(L, 8, "API call");
  count_instructions(L, kApiCallInstructions);
  const int n = detail::run_api_body<T>(L, body, push);
  raise_if_budget_spent(L);
  if (n == kProtectedNoStack) return luaL_error(L, "stack overflow");
  if (n < 0) return lua_error(L);
  return n;
}

// As api_call, with the body given the locked ServerState.
template <class T, class Body, class Push>
int api_call_locked(lua_State* L, Body&& body, Push&& push) {
  auto locked_body = [&]() -> Result<T> { return with_locked_state(L, body); };
  return api_call<T>(L, locked_body, push);
}

}  // namespace tovrik::lua
