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

// The count hook runs after this many VM instructions.
inline constexpr int kHookInstructions = 2000;

// The configured limits, clamped the way the worker uses them.
std::uint32_t clamp_instruction_limit(std::uint32_t configured);
std::uint64_t memory_limit_bytes_for(std::uint64_t configured_mb);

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
  int close_depth = 0;  // nesting of coroutine.close calls
};

// The context of the state `L` belongs to (any of its threads).
VmContext& vm_context(lua_State* L);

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

// The worker's start: a counter at 0, the start instant taken now, the limits
// clamped from the configured values, and a fresh state (no resources loaded).
Result<LuaRuntime> new_lua_runtime(const ServerStateHandle& server_state,
                                   std::filesystem::path resources_dir,
                                   std::uint32_t configured_instruction_limit,
                                   std::uint64_t configured_memory_limit_mb);

// Gives the next call into Lua the whole instruction limit: stores 0 into the
// counter and restores the hook's normal step on the state's main thread.
// Every entry point calls it immediately before it calls Lua code.
void reset_instruction_budget(lua_State* L);

// log_line for code running inside the Lua state: builds the line from its
// parts and never lets an exception out (a line that cannot be built is lost).
template <class... Parts>
void log_line_noexcept(const ServerStateHandle& state, const Parts&... parts) noexcept {
  try {
    log_line(state, cat(parts...));
  } catch (...) {
  }
}

}  // namespace tovrik::lua
