/*
 * Runs Lua chunks against a real runtime whose state and in-memory database are made fresh for
 * each harness. run() passes the code to run_chunk through the server's protected call, and either
 * the joined results or the error text comes back on the Lua stack to be copied out. The remaining
 * methods write resource files or read and empty parts of the shared state under its mutex.
 */
#include "tests/support/lua_harness.h"

#include <lua.hpp>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "server/db/database.h"
#include "server/lua/protected.h"
#include "tests/support/paths.h"

namespace tovrik::testing {

namespace {

struct RunJob {
  std::string_view code;
};

// Failures leave as Lua errors for run_protected to catch; success returns one value, the joined
// text.
int run_chunk(lua_State* L, void* data) noexcept {
  auto& job = *static_cast<RunJob*>(data);
  // Pushed first so that it sits at index 1, the handler position given to lua_pcall below.
  lua_pushcfunction(L, lua::message_text_handler);
  // Mode "t" accepts source text only and refuses precompiled chunks. The "=" makes messages name
  // the chunk plainly, as in "test:1:".
  if (luaL_loadbufferx(L, job.code.data(), job.code.size(), "=test", "t") != LUA_OK) {
    return lua_error(L);
  }
  // Gives each chunk a full budget, whatever earlier runs used up.
  lua::reset_instruction_budget(L);
  if (lua_pcall(L, 0, LUA_MULTRET, 1) != LUA_OK) return lua_error(L);
  // The results, from index 2 on (1 is the message handler), as one text.
  luaL_Buffer joined;
  // Read before the buffer is set up, since a buffer may keep values of its own on the stack.
  const int last = lua_gettop(L);
  luaL_buffinit(L, &joined);
  // For `return 1, nil, "a"` the results are at 2 to 4 and give "1, nil, a". With no results
  // `last` is 1, the loop is skipped and the text is empty.
  for (int i = 2; i <= last; ++i) {
    if (i > 2) luaL_addstring(&joined, ", ");
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&joined);
  }
  luaL_pushresult(&joined);
  return 1;
}

}  // namespace

LuaHarness::LuaHarness(std::uint32_t instruction_limit, std::uint64_t memory_limit_mb) {
  root_ = make_temp_dir("tovrik-lua");
  ServerState state;
  state.name = "Test Server";
  state.description = "a test";
  state.tags = "rp,eu";
  state.version = "4.3.1";
  state.max_players = 32;
  Result<Database> db = open_memory_database();
  if (!db) throw std::runtime_error(db.error().chain());
  state.database = std::move(db).value();
  state_ = share_server_state(std::move(state));
  Result<lua::LuaRuntime> rt =
      lua::prepare_lua_runtime(state_, root_ / "resources", instruction_limit, memory_limit_mb);
  if (!rt) throw std::runtime_error(rt.error().chain());
  runtime_ = std::move(rt).value();
}

LuaHarness::~LuaHarness() {
  // Closes the Lua state while state_ is still alive and before its resources folder is removed.
  runtime_.vm = lua::LuaVm();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

Result<std::string> LuaHarness::run(std::string_view code) {
  lua_State* L = runtime_.vm.get();
  const int top = lua_gettop(L);
  RunJob job{code};
  const int n = lua::run_protected(L, run_chunk, &job);
  // On an error the message is on top of the stack, on success the joined text is. Any other
  // negative result is reported as a stack overflow. The text is copied out before lua_settop
  // drops it.
  Result<std::string> out = n == lua::kProtectedError ? Result<std::string>(Error(lua::error_text(L, -1)))
                            : n < 0                   ? Result<std::string>(Error("stack overflow"))
                                                      : Result<std::string>(lua::error_text(L, -1));
  lua_settop(L, top);
  return out;
}

void LuaHarness::write_file(const std::string& folder, const std::string& file,
                            std::string_view content) {
  const std::filesystem::path path = runtime_.resources_dir / folder / file;
  // Uses the parent of the full path, so `file` may itself contain folders, such as
  // "lib/util.lua".
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void LuaHarness::write_resource(const std::string& folder, std::string_view manifest,
                                std::string_view script) {
  write_file(folder, "resource.toml", manifest);
  write_file(folder, "server.lua", script);
}

std::vector<std::string> LuaHarness::history() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return {state_->state.history.begin(), state_->state.history.end()};
}

std::vector<std::string> LuaHarness::history_matching(std::string_view part) {
  std::vector<std::string> out;
  // history() returns a copy, so moving lines out of it leaves the state's history whole. It also
  // locks the mutex itself, so this method must not hold it.
  for (std::string& line : history()) {
    if (line.find(part) != std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

void LuaHarness::clear_history() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->state.history.clear();
}

std::vector<ScriptAction> LuaHarness::take_actions() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Leaves an empty queue behind, so a second call returns only actions queued since the first.
  return std::exchange(state_->state.script_actions, {});
}

}  // namespace tovrik::testing
