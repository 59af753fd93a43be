// A Lua runtime over a fresh shared state with an in-memory database and a
// temporary resources folder, for tests of the runtime and the scripting API.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"
#include "server/lua/runtime.h"
#include "server/state.h"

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
  const std::filesystem::path& resources_dir() const { return runtime_.resources_dir; }

  // Runs a chunk in the shared globals with a fresh instruction budget, the
  // way the server's entry points do. Returns its first result through
  // tostring ("nil" when there is none), or the error text.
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

 private:
  std::filesystem::path root_;
  ServerStateHandle state_;
  lua::LuaRuntime runtime_;
};

// Runs a chunk that must succeed; its first result through tostring.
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

}  // namespace tovrik::testing
