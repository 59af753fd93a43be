// A Lua runtime over a fresh shared state, for tests of the runtime and the
// scripting API: an in-memory migrated database, a temporary resources
// folder, and the sandboxed state with the whole API, into which the tests
// run real Lua chunks. LuaApiTest wraps it as a GoogleTest fixture with the
// raw SQL helpers of the database tests.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"
#include "server/lua/runtime.h"
#include "server/state.h"
#include "tests/db_fixture.h"

namespace tovrik::testing {

class LuaHarness {
 public:
  // A runtime with the given configured limits (clamped as the worker does).
  explicit LuaHarness(std::uint32_t instruction_limit = 250000, std::uint64_t memory_limit_mb = 64);
  ~LuaHarness();
  LuaHarness(const LuaHarness&) = delete;
  LuaHarness& operator=(const LuaHarness&) = delete;

  lua::LuaRuntime& runtime() { return runtime_; }
  lua_State* L() { return runtime_.vm.get(); }
  const ServerStateHandle& state() { return state_; }
  sqlite3* raw_db() { return state_->state.database.handle(); }
  const std::filesystem::path& resources_dir() const { return runtime_.resources_dir; }

  // Runs a chunk in the shared globals with a fresh instruction budget, the
  // way the server's entry points do. Returns its results through tostring,
  // joined by ", " ("" when there is none), or the error text.
  Result<std::string> run(std::string_view code);

  // Writes resources/<folder>/<file> (folders created as needed).
  void write_file(const std::string& folder, const std::string& file, std::string_view content);
  // A resource with a manifest and a server.lua.
  void write_resource(const std::string& folder, std::string_view manifest, std::string_view script);

  // The history lines, oldest first.
  std::vector<std::string> history();
  // History lines that contain `part`.
  std::vector<std::string> history_matching(std::string_view part);
  void clear_history();

  // Takes the queued script actions out of the state.
  std::vector<ScriptAction> take_actions();

 private:
  std::filesystem::path root_;
  ServerStateHandle state_;
  lua::LuaRuntime runtime_;
};

// Runs a chunk that must succeed; its results through tostring.
inline std::string run_ok(LuaHarness& h, std::string_view code) {
  Result<std::string> r = h.run(code);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().chain()) << "\n" << code;
  return r.ok() ? *r : std::string();
}

// Runs a chunk that must fail; its error text.
inline std::string run_error(LuaHarness& h, std::string_view code) {
  Result<std::string> r = h.run(code);
  EXPECT_FALSE(r.ok()) << code;
  return r.ok() ? std::string() : r.error().display();
}

// A chunk and what it must do: succeed (error empty) or fail with an error
// that contains `error`.
struct ChunkCase {
  const char* code;
  const char* error;
};

inline void expect_chunks(LuaHarness& h, std::span<const ChunkCase> cases) {
  for (const ChunkCase& c : cases) {
    Result<std::string> r = h.run(c.code);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.code << ": " << (r.ok() ? "" : r.error().display());
    } else if (r.ok()) {
      ADD_FAILURE() << c.code << " succeeded; expected: " << c.error;
    } else {
      EXPECT_NE(r.error().display().find(c.error), std::string::npos)
          << c.code << ": " << r.error().display();
    }
  }
}

// The scripting API tests: a harness with a generous instruction limit, and
// the chunk results as one text, "error: " and the message when it raises.
class LuaApiTest : public ::testing::Test {
 protected:
  void SetUp() override { start(64); }

  // A new state and runtime over a new database, with this memory limit.
  void start(std::uint64_t memory_limit_mb) {
    harness_.reset();
    harness_ = std::make_unique<LuaHarness>(1'000'000, memory_limit_mb);
  }

  lua_State* L() { return harness_->L(); }
  ServerState& state() { return harness_->state()->state; }
  sqlite3* raw_db() { return harness_->raw_db(); }

  std::string run(std::string_view chunk) {
    Result<std::string> r = harness_->run(chunk);
    return r.ok() ? *r : "error: " + r.error().display();
  }
  std::vector<ScriptAction> take_actions() { return harness_->take_actions(); }

  // A connected player with a players row (unless `with_row` is false).
  PlayerSession& add_player(std::uint32_t id, const std::string& uid, std::int64_t cash = 0,
                            std::int64_t bank = 0, bool with_row = true);

  void exec(const std::string& sql) { exec_sql(raw_db(), sql); }
  std::optional<std::string> one(const std::string& sql) { return query_one(raw_db(), sql); }

 private:
  std::unique_ptr<LuaHarness> harness_;
};

}  // namespace tovrik::testing
