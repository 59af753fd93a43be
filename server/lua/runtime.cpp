/*
 * Builds the Lua state and enforces its memory and instruction limits. `prepare_lua_runtime` fixes
 * the clamped limits and the counter, and `create_lua_runtime` makes the state and fills it in
 * protected mode. From then on the allocator, the count hook and the charging functions meet in
 * one `VmContext`, found from any thread through the state's extra space. The hook and
 * `count_instructions` add to both the per-call counter and the event total, and spending either
 * leads to the limit error. An entry point calls `reset_instruction_budget` before it calls Lua;
 * `open_event_budget` and `close_event_budget` bracket the calls of one event.
 */
#include "server/lua/runtime.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "server/lua/api/base.h"
#include "server/lua/api/events.h"
#include "server/lua/api/tables.h"
#include "server/lua/protected.h"
#include "server/lua/sandbox.h"

namespace tovrik::lua {

static_assert(LUA_EXTRASPACE >= sizeof(VmContext*), "the state's extra space holds the context");

namespace {

// The state's allocator: keeps the total of live bytes and refuses any growth
// that would take it above the limit. Shrinking and freeing never fail.
void* limited_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) noexcept {
  auto* context = static_cast<VmContext*>(ud);
  // For a new block Lua passes a type code in `osize`, not a size, so it must not enter the total.
  const std::uint64_t old_size = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    context->memory_in_use -= old_size;
    return nullptr;
  }
  // Only growth is tested. With a limit of 100, 90 in use and a block growing from 20 to 40, 90 -
  // 20 + 40 = 110 is refused, and the old block and the total stay as they were. Shrinking skips
  // the test and so works even when the total is above the limit.
  if (nsize > old_size && context->memory_in_use - old_size + nsize > context->memory_limit_bytes) {
    context->memory_limit_met = true;
    return nullptr;
  }
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) {
    context->memory_limit_met = true;
    return nullptr;
  }
  context->memory_in_use = context->memory_in_use - old_size + nsize;
  return block;
}

// Adds `step` to the counter, stopping at its maximum; returns the new value.
std::uint32_t add_saturating(std::atomic<std::uint32_t>& counter, std::uint32_t step) {
  std::uint32_t old = counter.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    // Testing against the maximum minus `step` avoids the wrap that would make a spent budget look
    // fresh: with `old` at 4294967290 and `step` 10, the result is 4294967295, not 4.
    next = old > std::numeric_limits<std::uint32_t>::max() - step
               ? std::numeric_limits<std::uint32_t>::max()
               : old + step;
  } while (!counter.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}

// The step a thread's hook normally runs with.
int normal_step(const VmContext& context, lua_State* L) {
  return L == context.main_thread ? kHookInstructions : kCoroutineHookInstructions;
}

void instruction_limit_hook(lua_State* L, lua_Debug*);

// Raises the limit error of whichever budget is spent, after switching the
// thread's hook to every instruction, so a script that catches the error
// cannot run another instruction at any level: every protected call unwinds
// until control is back with the server, whose next entry point restores the
// normal step.
[[noreturn]] void raise_instruction_limit(lua_State* L, const VmContext& context) {
  if (lua_gethookcount(L) != 1) lua_sethook(L, instruction_limit_hook, LUA_MASKCOUNT, 1);
  if (context.instruction_counter->load(std::memory_order_relaxed) <= context.instruction_limit) {
    luaL_error(L, "Lua instruction limit for one event (%I) exceeded",
               static_cast<lua_Integer>(context.event_instruction_limit));
  }
  luaL_error(L, "Lua instruction limit (%I) exceeded", static_cast<lua_Integer>(context.instruction_limit));
  __builtin_unreachable();
}

// Runs on every thread of the state after each hook step.
void instruction_limit_hook(lua_State* L, lua_Debug*) {
  VmContext& context = vm_context(L);
  const int step = lua_gethookcount(L);
  add_saturating(*context.instruction_counter, static_cast<std::uint32_t>(step));
  context.event_instructions += static_cast<std::uint64_t>(step);
  // Tested before the normal step is restored, so a thread stays on single steps as long as its
  // budget is spent.
  if (instruction_budget_spent(context)) raise_instruction_limit(L, context);
  // A thread left on the single-instruction step from an earlier call.
  if (const int normal = normal_step(context, L); step != normal) {
    lua_sethook(L, instruction_limit_hook, LUA_MASKCOUNT, normal);
  }
}

// Opens one standard library under its global name.
void open_library(lua_State* L, const char* name, lua_CFunction open) {
  luaL_requiref(L, name, open, 1);
  lua_pop(L, 1);
}

// Builds the whole sandbox and API; any Lua error ends the creation.
int set_up_state(lua_State* L, void*) noexcept {
  VmContext& context = vm_context(L);
  const std::uint64_t limit = context.memory_limit_bytes;
  // The limit is lifted while the libraries load, so it cannot refuse them memory; their bytes are
  // still added to `memory_in_use`.
  context.memory_limit_bytes = std::numeric_limits<std::uint64_t>::max();

  open_library(L, LUA_GNAME, luaopen_base);
  open_library(L, LUA_COLIBNAME, luaopen_coroutine);
  open_library(L, LUA_TABLIBNAME, luaopen_table);
  open_library(L, LUA_STRLIBNAME, luaopen_string);
  open_library(L, LUA_UTF8LIBNAME, luaopen_utf8);
  open_library(L, LUA_MATHLIBNAME, luaopen_math);
  open_library(L, LUA_LOADLIBNAME, luaopen_package);

  // From here on the libraries count against the limit like everything else.
  context.memory_limit_bytes = limit;
  lua_sethook(L, instruction_limit_hook, LUA_MASKCOUNT, kHookInstructions);

  install_os_table(L);
  install_joaat(L);
  lua_newtable(L);
  lua_setglobal(L, kHandlersGlobal);
  lua_newtable(L);
  lua_setglobal(L, kCommandsGlobal);
  install_on(L);
  register_api_tables(L);
  apply_sandbox(L);
  return 0;
}

}  // namespace

// The extra space holds a pointer to the context, not the context itself, hence the double
// dereference. It is set right after `lua_newstate`; before that this must not be called.
VmContext& vm_context(lua_State* L) {
  return **static_cast<VmContext**>(lua_getextraspace(L));
}

void collect_after_memory_limit(lua_State* L) noexcept {
  VmContext& context = vm_context(L);
  if (!context.memory_limit_met) return;
  // Cleared before the collection, so a block refused while finalizers run sets the flag again and
  // the next call collects once more.
  context.memory_limit_met = false;
  lua_gc(L, LUA_GCCOLLECT);
}

// Moving hands over the heap-allocated context without changing its address, so the pointers held
// by the allocator and the extra space stay valid. The source is left null, and its destructor
// closes nothing.
LuaVm::LuaVm(LuaVm&& other) noexcept
    : L_(std::exchange(other.L_, nullptr)), context_(std::move(other.context_)) {}

LuaVm& LuaVm::operator=(LuaVm&& other) noexcept {
  if (this != &other) {
    close();
    L_ = std::exchange(other.L_, nullptr);
    context_ = std::move(other.context_);
  }
  return *this;
}

LuaVm::~LuaVm() { close(); }

void LuaVm::close() noexcept {
  if (L_ != nullptr) {
    lua_gc(L_, LUA_GCCOLLECT);
    lua_close(L_);
    L_ = nullptr;
  }
  // Must follow `lua_close`, which frees the state's blocks through the allocator and so still
  // writes to the context.
  context_.reset();
}

Error lua_init_error_context(std::string_view lua_error_text) {
  return Error(cat("initializing sandboxed Lua 5.4 VM: ", lua_error_text));
}

Result<LuaVm> create_lua_runtime(const ServerStateHandle& server_state,
                                 const InstructionCounter& instruction_counter,
                                 std::uint32_t instruction_limit,
                                 std::uint64_t memory_limit_bytes, SteadyTime start_instant) {
  LuaVm vm;
  vm.context_ = std::make_unique<VmContext>();
  VmContext& context = *vm.context_;
  context.server_state = server_state;
  context.instruction_counter = instruction_counter;
  context.instruction_limit = instruction_limit;
  context.start_instant = start_instant;
  context.memory_limit_bytes = memory_limit_bytes;

  vm.L_ = lua_newstate(limited_alloc, &context);
  if (vm.L_ == nullptr) return lua_init_error_context("not enough memory");
  *static_cast<VmContext**>(lua_getextraspace(vm.L_)) = &context;
  context.main_thread = vm.L_;

  const int n = run_protected(vm.L_, set_up_state, nullptr);
  if (n < 0) {
    std::string text = n == kProtectedError ? error_text(vm.L_, -1) : "stack overflow";
    return lua_init_error_context(text);
  }
  lua_settop(vm.L_, 0);
  return vm;
}

Result<LuaRuntime> prepare_lua_runtime(const ServerStateHandle& server_state,
                                       std::filesystem::path resources_dir,
                                       std::uint32_t configured_instruction_limit,
                                       std::uint64_t configured_memory_limit_mb) {
  LuaRuntime rt;
  rt.resources_dir = std::move(resources_dir);
  rt.server_state = server_state;
  rt.instruction_counter = std::make_shared<std::atomic<std::uint32_t>>(0);
  rt.start_instant = std::chrono::steady_clock::now();
  // A configured 5000 becomes 10000, and 2 MiB becomes 4 MiB, that is 4194304 bytes. The record
  // keeps the clamped values, so a reload uses the same ones.
  rt.instruction_limit = clamp_instruction_limit(configured_instruction_limit);
  rt.memory_limit_bytes = memory_limit_bytes_for(configured_memory_limit_mb);
  Result<LuaVm> vm = create_lua_runtime(rt.server_state, rt.instruction_counter,
                                        rt.instruction_limit, rt.memory_limit_bytes,
                                        rt.start_instant);
  if (!vm) return std::move(vm).error();
  rt.vm = std::move(vm).value();
  return rt;
}

// Spent means above the limit, so using exactly the limit is still allowed. An event limit of 0
// stands for no open event and switches the second test off.
bool instruction_budget_spent(const VmContext& context) {
  return context.instruction_counter->load(std::memory_order_relaxed) > context.instruction_limit ||
         (context.event_instruction_limit != 0 &&
          context.event_instructions > context.event_instruction_limit);
}

void count_instructions(lua_State* L, std::uint64_t instructions) {
  VmContext& context = vm_context(L);
  // Capped before narrowing to 32 bits: 4294967296 would otherwise become 0 and cost the counter
  // nothing.
  const std::uint64_t step = std::min<std::uint64_t>(instructions, std::numeric_limits<std::uint32_t>::max());
  add_saturating(*context.instruction_counter, static_cast<std::uint32_t>(step));
  context.event_instructions += step;
}

void raise_if_budget_spent(lua_State* L) {
  const VmContext& context = vm_context(L);
  if (instruction_budget_spent(context)) raise_instruction_limit(L, context);
}

void charge_instructions(lua_State* L, std::uint64_t instructions) {
  count_instructions(L, instructions);
  raise_if_budget_spent(L);
}

void meter_coroutine(lua_State* thread) {
  lua_sethook(thread, instruction_limit_hook, LUA_MASKCOUNT, kCoroutineHookInstructions);
}

void reset_instruction_budget(lua_State* L) {
  VmContext& context = vm_context(L);
  context.instruction_counter->store(0, std::memory_order_relaxed);
  // `lua_sethook` restarts the countdown, so it is called only on a difference. Were it called
  // each time, calls of 500 instructions would never reach a step of 2000; left alone, the hook
  // runs in about every fourth.
  if (lua_gethook(L) != instruction_limit_hook || lua_gethookcount(L) != normal_step(context, L)) {
    lua_sethook(L, instruction_limit_hook, LUA_MASKCOUNT, normal_step(context, L));
  }
}

void open_event_budget(lua_State* L) {
  VmContext& context = vm_context(L);
  context.event_instructions = 0;
  context.event_instruction_limit = kEventBudgetLimits * context.instruction_limit;
}

void close_event_budget(lua_State* L) {
  VmContext& context = vm_context(L);
  context.event_instructions = 0;
  context.event_instruction_limit = 0;
}

// Leaves the per-call counter out, which tells a handler that used up its own limit from an event
// with nothing left.
bool event_budget_spent(lua_State* L) {
  const VmContext& context = vm_context(L);
  return context.event_instruction_limit != 0 && context.event_instructions > context.event_instruction_limit;
}

std::uint64_t event_instruction_limit(lua_State* L) { return vm_context(L).event_instruction_limit; }

// Adds without raising, so the caller has to check `event_budget_spent`. Counting starts alone, an
// event limit of 400000 is exceeded at the 4001st handler: 4001 * 100 = 400100.
void charge_handler_start(lua_State* L) { vm_context(L).event_instructions += kHandlerStartInstructions; }

void charge_skipped_entry(lua_State* L) { vm_context(L).event_instructions += kSkippedEntryInstructions; }

}  // namespace tovrik::lua
