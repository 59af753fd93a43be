// Shared set-up of the scripting API tests: a migrated database file in a
// fresh folder, the shared server state owning it, and the sandboxed Lua state
// with the whole API, into which the tests run real Lua chunks.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/db/database.h"
#include "server/lua/protected.h"
#include "server/lua/runtime.h"
#include "server/state.h"
#include "tests/support/paths.h"

namespace tovrik::testing {

class LuaApiTest : public ::testing::Test {
 protected:
  void SetUp() override { start(64u * 1024 * 1024); }

  void TearDown() override {
    vm_ = lua::LuaVm();
    state_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A new state and Lua VM over a new database, with this memory limit.
  void start(std::uint64_t memory_limit_bytes) {
    dir_ = make_temp_dir("tovrik-lua-api");
    auto db = open_file_database((dir_ / "server.db").string());
    ASSERT_TRUE(db.ok()) << db.error().chain();
    ServerState state;
    state.name = "Test Server";
    state.description = "a test";
    state.tags = "rp,eu";
    state.version = "4.3.1";
    state.max_players = 32;
    state.database = std::move(db).value();
    state_ = share_server_state(std::move(state));
    counter_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto vm = lua::create_lua_runtime(state_, counter_, 1'000'000, memory_limit_bytes,
                                      std::chrono::steady_clock::now());
    ASSERT_TRUE(vm.ok()) << vm.error().chain();
    vm_ = std::move(vm).value();
  }

  lua_State* L() { return vm_.get(); }
  ServerState& state() { return state_->state; }
  sqlite3* raw_db() { return state_->state.database.handle(); }

  // Runs a chunk; its results joined by ", " (through tostring), or
  // "error: " and the message when it raises.
  std::string run(const std::string& chunk) {
    lua::reset_instruction_budget(L());
    const int base = lua_gettop(L());
    lua_pushcfunction(L(), lua::message_text_handler);
    if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=test") != LUA_OK) {
      std::string err = lua_tostring(L(), -1);
      lua_settop(L(), base);
      return "syntax: " + err;
    }
    if (lua_pcall(L(), 0, LUA_MULTRET, base + 1) != LUA_OK) {
      std::string err = lua::error_text(L(), -1);
      lua_settop(L(), base);
      return "error: " + err;
    }
    std::string out;
    for (int i = base + 2; i <= lua_gettop(L()); ++i) {
      if (!out.empty()) out += ", ";
      out += luaL_tolstring(L(), i, nullptr);
      lua_pop(L(), 1);
    }
    lua_settop(L(), base);
    return out;
  }

  // Takes the queued script actions out of the state.
  std::vector<ScriptAction> take_actions() { return std::exchange(state().script_actions, {}); }

  // A connected player with a players row (unless `with_row` is false).
  PlayerSession& add_player(std::uint32_t id, const std::string& uid, std::int64_t cash = 0,
                            std::int64_t bank = 0, bool with_row = true) {
    if (with_row) {
      exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen, cash, bank) VALUES ('" + uid +
           "', 'name-" + uid + "', 100, 200, " + std::to_string(cash) + ", " + std::to_string(bank) + ")");
    }
    PlayerSession s;
    s.id = id;
    s.player_uid = uid;
    s.display_name = "name-" + uid;
    s.role = "player";
    s.cash = cash;
    s.bank = bank;
    s.level = 1;
    return state().sessions[id] = std::move(s);
  }

  void exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(raw_db(), sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
  }

  // The rows of a query, columns joined by "|" ("NULL" for NULL).
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw_db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(raw_db()) << "\n" << sql;
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += "|";
        const unsigned char* v = sqlite3_column_text(stmt, i);
        row += v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::optional<std::string> one(const std::string& sql) {
    auto found = rows(sql);
    if (found.empty()) return std::nullopt;
    return found[0];
  }

  std::filesystem::path dir_;
  ServerStateHandle state_;
  lua::InstructionCounter counter_;
  lua::LuaVm vm_;
};

}  // namespace tovrik::testing
