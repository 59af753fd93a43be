// Shared set-up of the database tests: a migrated database file in a fresh
// temporary folder, and raw SQL helpers that read or write it behind the
// statements' backs.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/db/database.h"
#include "tests/support/paths.h"

namespace tovrik::testing {

// Runs raw SQL; fails the test on an error.
inline void exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
}

// The rows of a query, each column as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> query_rows(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << sql;
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* v = sqlite3_column_text(stmt, i);
      row.emplace_back(v ? reinterpret_cast<const char*>(v) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The first column of the first row, or none.
inline std::optional<std::string> query_one(sqlite3* db, const std::string& sql) {
  auto rows = query_rows(db, sql);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

// A fresh folder per test with a migrated database file in it.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("tovrik-db");
    path_ = (dir_ / "server.db").string();
    auto opened = open_file_database(path_);
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    db_ = std::move(opened).value();
  }
  void TearDown() override {
    db_ = Database();
    std::filesystem::remove_all(dir_);
  }

  sqlite3* raw() { return db_.handle(); }
  void exec(const std::string& sql) { exec_sql(raw(), sql); }
  std::optional<std::string> one(const std::string& sql) { return query_one(raw(), sql); }
  std::vector<std::vector<std::string>> rows(const std::string& sql) { return query_rows(raw(), sql); }

  // A players row as a login would leave it.
  void add_player(const std::string& uid, const std::string& extra_columns = "",
                  const std::string& extra_values = "") {
    exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen" + extra_columns +
         ") VALUES ('" + uid + "', 'name-" + uid + "', 100, 200" + extra_values + ")");
  }

  std::filesystem::path dir_;
  std::string path_;
  Database db_;
};

}  // namespace tovrik::testing
