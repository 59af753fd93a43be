// The server's one SQLite connection: opening, configuration, schema
// migrations, prepared statements and transactions.
//
// Every statement is prepared when it runs and finalised before its operation
// returns (no statement cache), and takes positional parameters ?1, ?2, ...
// only. The connection carries no mutex of its own: its owner (the shared
// server state) serialises all use behind its lock.
//
// Errors are tovrik::Error values: SQLite's own message, wrapped in the lower-
// case context of the failing step, with the SQLite extended result code in
// Error::code().
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "proto/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovrik {

class Statement;

// A stored position is always finite: NaN and infinities become 0.0, every
// finite value (also -0.0) passes unchanged.
double finite_or_zero(double value);

// A value for a positional parameter: texts are bound as UTF-8 text, integers
// as signed 64-bit values, reals as 64-bit floats.
using SqlValue = std::variant<std::int64_t, double, std::string_view>;

class Database {
 public:
  // A closed database: every statement on it fails.
  Database() = default;
  // Takes ownership of an open connection.
  explicit Database(sqlite3* handle) : handle_(handle) {}
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  bool is_open() const { return handle_ != nullptr; }
  sqlite3* handle() const { return handle_; }

  // Prepares one statement.
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds ?1.. to `params` and runs one statement to its end,
  // discarding any rows. For an INSERT, UPDATE or DELETE the result is the
  // number of rows it changed.
  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlValue> params = {});
  // Prepares, binds and steps one query; when it returns a row, `read` gets a
  // ColumnReader over that first row. True when there was a row.
  template <class F>
  Result<bool> query_first_row(std::string_view sql, std::initializer_list<SqlValue> params, F&& read);
  // Column 0 of a query's first row, or none when it returns no row.
  Result<std::optional<std::string>> query_text(std::string_view sql,
                                                std::initializer_list<SqlValue> params = {});
  Result<std::optional<std::int64_t>> query_int64(std::string_view sql,
                                                  std::initializer_list<SqlValue> params = {});
  // Runs a batch of statements without parameters, discarding any rows.
  Status execute_batch(const std::string& sql);

  // How long a statement waits for a lock that another connection holds
  // before it fails with SQLITE_BUSY (zero: it fails at once).
  Status set_busy_timeout(std::chrono::milliseconds wait);

  // True while a transaction is open (the connection is not in autocommit).
  bool in_transaction() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  sqlite3* handle_ = nullptr;
};

// A prepared statement, finalised when dropped.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind(int index, const SqlValue& value);
  // Binds ?1, ?2, ... in order.
  Status bind_all(std::initializer_list<SqlValue> params);

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done, discarding any rows.
  Status run();
  // Steps through every row, handing each to `read` as a ColumnReader; stops
  // at the first step or column error.
  template <class F>
  Status for_each_row(F&& read);
  // Makes the statement ready to run again; bindings are kept.
  Status reset();

  // Typed column reads of the current row (index from 0). A value of another
  // storage class is a conversion error (SQLITE_MISMATCH): an integer column
  // holding a real or NULL fails, a real column accepts an integer, a text
  // column takes only well-formed UTF-8 text.
  Result<std::int64_t> column_int64(int index) const;
  Result<double> column_double(int index) const;
  Result<std::string> column_text(int index) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Reads the columns of the current row in order. The first column that cannot
// be read keeps its error and every later read leaves its field untouched.
class ColumnReader {
 public:
  explicit ColumnReader(const Statement& row) : row_(row) {}

  void text(std::string& field) {
    if (auto v = next(&Statement::column_text)) field = std::move(*v);
  }
  void integer(std::int64_t& field) {
    if (auto v = next(&Statement::column_int64)) field = *v;
  }
  void real(double& field) {
    if (auto v = next(&Statement::column_double)) field = *v;
  }
  // A stored position: non-finite values read as 0.0.
  void position(double& field) {
    if (auto v = next(&Statement::column_double)) field = finite_or_zero(*v);
  }
  // Any non-zero integer reads as true.
  void flag(bool& field) {
    if (auto v = next(&Statement::column_int64)) field = *v != 0;
  }

  bool ok() const { return !error_.has_value(); }
  Status status() && {
    if (error_) return std::move(*error_);
    return {};
  }

 private:
  template <class T>
  std::optional<T> next(Result<T> (Statement::*read)(int) const) {
    const int column = column_++;
    if (error_) return std::nullopt;
    Result<T> v = (row_.*read)(column);
    if (!v) {
      error_ = std::move(v).error();
      return std::nullopt;
    }
    return std::move(v).value();
  }

  const Statement& row_;
  int column_ = 0;
  std::optional<Error> error_;
};

template <class F>
Status Statement::for_each_row(F&& read) {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
    ColumnReader reader(*this);
    read(reader);
    if (Status s = std::move(reader).status(); !s) return s;
  }
}

template <class F>
Result<bool> Database::query_first_row(std::string_view sql, std::initializer_list<SqlValue> params,
                                       F&& read) {
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).error();
  if (Status s = stmt->bind_all(params); !s) return std::move(s).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return false;
  ColumnReader reader(*stmt);
  read(reader);
  if (Status s = std::move(reader).status(); !s) return std::move(s).error();
  return true;
}

// An open "BEGIN DEFERRED" transaction. Dropping it without a successful
// commit() rolls it back (also after a failed COMMIT, which can leave the
// transaction open), whenever the connection is still inside a transaction;
// a failure of that rollback is ignored.
class Transaction {
 public:
  // Executes "BEGIN DEFERRED"; the error carries `context`.
  static Result<Transaction> begin(Database& db, std::string_view context);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Executes "COMMIT"; the error carries `context`.
  Status commit(std::string_view context);
  // Rolls back now (when still open).
  void rollback();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_ = nullptr;  // null once committed or rolled back
};

// Whether the error is SQLite's "database is locked" kind: another
// connection holds the lock (SQLITE_BUSY) or a table lock conflicts
// (SQLITE_LOCKED); such a write may well succeed later.
bool is_lock_error(const Error& error);

// Opens `path` read-write, created when missing, with URI names accepted, no
// per-connection mutex and extended result codes; the file is then made
// readable and writable by its owner only. The error is SQLite's own (a path
// with a NUL byte is refused as SQLITE_CANTOPEN); the caller adds its context.
// The connection is not yet configured or migrated.
Result<Database> open_database_connection(const std::string& path);

// Takes a freshly opened connection, sets its PRAGMAs and brings the schema
// to the current version; on an error the connection is closed.
Result<Database> migrate_database(Database db);

// An in-memory database, configured and migrated.
Result<Database> open_memory_database();

// The start-up's file database: creates the parent folder of `path` ("creating
// DB directory {}"), opens it ("opening SQLite database {}") and migrates it.
Result<Database> open_file_database(const std::string& path);

// The schema version that migrate_database brings a database to.
inline constexpr std::int64_t kSchemaVersion = 2;

// Stored time stamps: whole seconds since 1970 (truncated), 0 before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point at);
std::int64_t unix_seconds_now();


}  // namespace tovrik
