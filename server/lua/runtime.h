// The sandboxed Lua state that runs every resource script, with its memory
// limit (the state's own allocator) and its instruction limit (a count hook
// over a counter shared with the runtime record). Created, used and dropped on
// the worker thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "proto/error.h"
#include "server/lua/limits.h"
#include "server/state.h"

struct lua_State;

namespace tovrik::lua {

// The instruction counter, shared by the runtime record (entry points store 0
// into it) and the count hook inside the state (which adds to it).
using InstructionCounter = std::shared_ptr<std::atomic<std::uint32_t>>;

// The two bookkeeping tables, ordinary globals: event name to a list of
// handlers (written by on), command name to its entry (commands.register).
inline constexpr const char* kHandlersGlobal = "__tovrik_handlers";
inline constexpr const char* kCommandsGlobal = "__tovrik_commands";

// The count hook runs after this many VM instructions on the state's main
// thread, and after this many in every coroutine. A coroutine starts a
// countdown of its own, so what it runs after its last hook is never seen by
// the hook: creating one counts as kCoroutineHookInstructions up front, which
// covers that tail whatever the coroutine does.
inline constexpr int kHookInstructions = 2000;
inline constexpr int kCoroutineHookInstructions = 100;

// One raise of an event may run, over all of its handlers, at most this many
// times the instruction limit; each handler started counts as
// kHandlerStartInstructions on top of what it runs.
inline constexpr std::uint64_t kEventBudgetLimits = 4;
inline constexpr std::uint64_t kHandlerStartInstructions = 100;
// An entry of the handler list that is no function (a hole, or a value a
// script put there) is skipped, and counts as one instruction: about what
// reading it costs.
inline constexpr std::uint64_t kSkippedEntryInstructions = 1;

// What the state's own C functions, allocator and hook reach through the
// state's extra space (copied into every coroutine): the state's own handle of
// the shared server state, its handle of the counter, the limits and the
// allocator's running total.
struct VmContext {
  ServerStateHandle server_state;
  InstructionCounter instruction_counter;
  std::uint32_t instruction_limit = 0;
  SteadyTime start_instant{};
  std::uint64_t memory_limit_bytes = 0;
  std::uint64_t memory_in_use = 0;
  // Set when the allocator refused a block; cleared by the collection that
  // follows the call (collect_after_memory_limit).
  bool memory_limit_met = false;
  // The event being raised: instructions run by all of its handlers so far,
  // and the most they may run (0 while no event is being raised).
  std::uint64_t event_instructions = 0;
  std::uint64_t event_instruction_limit = 0;
  lua_State* main_thread = nullptr;
  int close_depth = 0;  // nesting of coroutine.close calls
};

// True once the running call, or the event it belongs to, has used its
// instructions: every further hook step raises the limit error.
bool instruction_budget_spent(const VmContext& context);

// Counts `instructions` against the running call and its event, raising the
// limit error when that spends the budget. Only for Lua C functions, where
// no C++ object with a destructor is alive.
void charge_instructions(lua_State* L, std::uint64_t instructions);
// Counts without raising, for C++ code that may not raise (an API body); the
// API frame raises the limit error after the body when the budget is spent
// then (raise_if_budget_spent). The scripting API charges its own work this
// way, by the rates of api/cost.h.
void count_instructions(lua_State* L, std::uint64_t instructions);
void raise_if_budget_spent(lua_State* L);

// Gives a new coroutine the hook of its own step (see kCoroutineHookInstructions).
void meter_coroutine(lua_State* thread);

// The context of the state `L` belongs to (any of its threads).
VmContext& vm_context(lua_State* L);

// After a call into the state that met the memory limit: a full collection,
// so that what the failed call left behind is not counted against the next
// one. Lua collects in an emergency only for its own objects; a growing
// string buffer that is refused raises "not enough memory" at once, and the
// garbage of the failed call could then stay counted for good, since the
// collector's next cycle is due only past the limit. Does nothing when the
// limit was not met.
void collect_after_memory_limit(lua_State* L) noexcept;

// Owns one Lua state and its context. Dropping it runs a full garbage
// collection and then closes the state.
class LuaVm {
 public:
  LuaVm() = default;
  LuaVm(LuaVm&& other) noexcept;
  LuaVm& operator=(LuaVm&& other) noexcept;
  LuaVm(const LuaVm&) = delete;
  LuaVm& operator=(const LuaVm&) = delete;
  ~LuaVm();

  lua_State* get() const { return L_; }
  explicit operator bool() const { return L_ != nullptr; }

 private:
  friend Result<LuaVm> create_lua_runtime(const ServerStateHandle&, const InstructionCounter&,
                                          std::uint32_t, std::uint64_t, SteadyTime);
  void close() noexcept;

  lua_State* L_ = nullptr;
  std::unique_ptr<VmContext> context_;
};

// The worker's runtime record. A reload builds a new state from the record's
// own handles and limits and swaps it in.
struct LuaRuntime {
  std::filesystem::path resources_dir;
  SteadyTime start_instant{};  // os.clock counts from here, across reloads
  LuaVm vm;
  ServerStateHandle server_state;
  InstructionCounter instruction_counter;
  std::uint64_t memory_limit_bytes = 0;
  std::uint32_t instruction_limit = 0;
};

// "initializing sandboxed Lua 5.4 VM: {}" around the Lua layer's error text,
// with no further cause.
Error lua_init_error_context(std::string_view lua_error_text);

// Creates the sandboxed state with the whole scripting API registered; loads
// no resource. Every failure is the error of lua_init_error_context.
Result<LuaVm> create_lua_runtime(const ServerStateHandle& server_state,
                                 const InstructionCounter& instruction_counter,
                                 std::uint32_t instruction_limit,
                                 std::uint64_t memory_limit_bytes, SteadyTime start_instant);

// The worker's runtime record at start, around the state of
// create_lua_runtime: a counter at 0, the start instant taken now, the limits
// clamped from the configured values, and a fresh state (no resources loaded).
Result<LuaRuntime> prepare_lua_runtime(const ServerStateHandle& server_state,
                                       std::filesystem::path resources_dir,
                                       std::uint32_t configured_instruction_limit,
                                       std::uint64_t configured_memory_limit_mb);

// Gives the next call into Lua the whole instruction limit: stores 0 into the
// counter and restores the hook's normal step on the state's main thread (a
// countdown already running there keeps running, so a string of short calls
// is counted too). Every entry point calls it immediately before it calls Lua
// code.
void reset_instruction_budget(lua_State* L);

// The budget of one raise of an event, over all of its handlers: opened
// before the first handler and closed after the last. While it is open,
// event_budget_spent tells whether the handlers have used it up.
void open_event_budget(lua_State* L);
void close_event_budget(lua_State* L);
bool event_budget_spent(lua_State* L);
std::uint64_t event_instruction_limit(lua_State* L);
// Counts the start of one handler, or one skipped entry, against the event.
void charge_handler_start(lua_State* L);
void charge_skipped_entry(lua_State* L);

}  // namespace tovrik::lua
