#include "server/db/database.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "proto/text.h"

namespace tovrik {
namespace {

// With a connection, the message and code describe its most recent failed call, so this must run
// before anything else uses the connection. The rc argument counts only when there is no
// connection.
Error sqlite_error(sqlite3* db, int rc) {
  if (db == nullptr) return Error(sqlite3_errstr(rc), rc);
  return Error(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

Error closed_database_error() { return Error("database is not open", SQLITE_MISUSE); }

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "a text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

// For example, column 2 with a NULL where a number is wanted gives "column 2 holds NULL, not an
// integer".
Error mismatch(int index, int type, const char* wanted) {
  return Error(cat("column ", index, " holds ", storage_class_name(type), ", not ", wanted),
               SQLITE_MISMATCH);
}

// The bookkeeping table, created before the version is read.
constexpr const char* kSchemaMigrationsDdl =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "  version INTEGER PRIMARY KEY,\n"
    "  applied_at INTEGER NOT NULL\n"
    ");";

// A database that has recorded version 1 never runs this text again, so a column added here would
// be absent from existing files; schema changes need a further version. The ON DELETE CASCADE
// clauses work only because migrate() turns foreign_keys on.
constexpr const char* kSchemaV1 =
    "CREATE TABLE IF NOT EXISTS players (\n"
    "  player_uid TEXT PRIMARY KEY,\n"
    "  display_name TEXT NOT NULL,\n"
    "  first_seen INTEGER NOT NULL,\n"
    "  last_seen INTEGER NOT NULL,\n"
    "  banned INTEGER NOT NULL DEFAULT 0,\n"
    "  ban_reason TEXT NOT NULL DEFAULT '',\n"
    "  role TEXT NOT NULL DEFAULT 'player',\n"
    "  cash INTEGER NOT NULL DEFAULT 0,\n"
    "  bank INTEGER NOT NULL DEFAULT 0,\n"
    "  xp INTEGER NOT NULL DEFAULT 0,\n"
    "  level INTEGER NOT NULL DEFAULT 1,\n"
    "  last_x REAL NOT NULL DEFAULT 0.0,\n"
    "  last_y REAL NOT NULL DEFAULT 0.0,\n"
    "  last_z REAL NOT NULL DEFAULT 0.0,\n"
    "  last_heading REAL NOT NULL DEFAULT 0.0,\n"
    "  model_hash INTEGER NOT NULL DEFAULT 0,\n"
    "  outfit_json TEXT NOT NULL DEFAULT '{}',\n"
    "  kv_json TEXT NOT NULL DEFAULT '{}'\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS inventory (\n"
    "  player_uid TEXT NOT NULL,\n"
    "  item_id TEXT NOT NULL,\n"
    "  label TEXT NOT NULL,\n"
    "  qty INTEGER NOT NULL DEFAULT 0,\n"
    "  metadata_json TEXT NOT NULL DEFAULT '{}',\n"
    "  updated_at INTEGER NOT NULL,\n"
    "  PRIMARY KEY (player_uid, item_id),\n"
    "  FOREIGN KEY (player_uid) REFERENCES players(player_uid) ON DELETE CASCADE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS vehicles (\n"
    "  veh_uid TEXT PRIMARY KEY,\n"
    "  owner_uid TEXT NOT NULL,\n"
    "  model_hash INTEGER NOT NULL,\n"
    "  plate TEXT NOT NULL DEFAULT '',\n"
    "  primary_rgb INTEGER NOT NULL DEFAULT 0,\n"
    "  secondary_rgb INTEGER NOT NULL DEFAULT 0,\n"
    "  mods_json TEXT NOT NULL DEFAULT '{}',\n"
    "  stored INTEGER NOT NULL DEFAULT 1,\n"
    "  garage_name TEXT NOT NULL DEFAULT 'main',\n"
    "  pos_x REAL NOT NULL DEFAULT 0.0,\n"
    "  pos_y REAL NOT NULL DEFAULT 0.0,\n"
    "  pos_z REAL NOT NULL DEFAULT 0.0,\n"
    "  FOREIGN KEY (owner_uid) REFERENCES players(player_uid) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_vehicles_owner ON vehicles(owner_uid);\n"
    "CREATE TABLE IF NOT EXISTS server_kv (\n"
    "  namespace TEXT NOT NULL,\n"
    "  key TEXT NOT NULL,\n"
    "  value_json TEXT NOT NULL DEFAULT 'null',\n"
    "  updated_at INTEGER NOT NULL,\n"
    "  PRIMARY KEY (namespace, key)\n"
    ");";

// ADD COLUMN has no IF NOT EXISTS form, so a second run would fail on duplicate columns; the
// recorded version prevents that. A NOT NULL column added to a filled table needs a non-null
// default, and the empty salt and hash given to old rows read as "no account" in credentials.cpp.
constexpr const char* kSchemaV2 =
    "ALTER TABLE players ADD COLUMN last_ip TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE players ADD COLUMN password_salt TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE players ADD COLUMN password_hash TEXT NOT NULL DEFAULT '';\n"
    "CREATE TABLE IF NOT EXISTS banned_ips (\n"
    "  ip TEXT PRIMARY KEY,\n"
    "  reason TEXT NOT NULL DEFAULT '',\n"
    "  banned_at INTEGER NOT NULL\n"
    ");";

// Applies one migration in its own transaction.
Status apply_migration(Database& db, std::int64_t version, const char* ddl) {
  const std::string v = cat("v", version);
  // SQLite can roll back DDL, so the schema change and its version row take effect together or not
  // at all. A failure at any step leaves the old version in place, and the next start tries again.
  auto tx = Transaction::begin(db, cat("starting migration ", v, " transaction"));
  if (!tx) return std::move(tx).error();
  if (auto s = db.execute_batch(ddl); !s) {
    return std::move(s).error().context(cat("applying schema ", v, " DDL"));
  }
  auto recorded = db.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)",
                             {version, unix_seconds_now()});
  if (!recorded) return std::move(recorded).error().context(cat("recording schema migration ", v));
  return tx->commit(cat("committing migration ", v));
}

// Applies the steps above the recorded version in turn: a new database at 0 runs v1 and then v2,
// one at 1 runs only v2, and one at 2 or higher runs none.
Status migrate(Database& db) {
  // These must run outside a transaction, where SQLite ignores a change of foreign_keys and
  // refuses a switch to WAL. Apart from the journal mode, which a database file remembers, the
  // settings belong to the connection and are needed on each open.
  if (auto s = db.execute_batch(
          "PRAGMA journal_mode = WAL;\n"
          "PRAGMA synchronous = NORMAL;\n"
          "PRAGMA foreign_keys = ON;\n"
          "PRAGMA busy_timeout = 5000;");
      !s) {
    return std::move(s).error().context("configuring SQLite PRAGMAs");
  }
  if (auto s = db.execute_batch(kSchemaMigrationsDdl); !s) {
    return std::move(s).error().context("creating schema_migrations table");
  }

  std::int64_t version = 0;
  {
    constexpr const char* context = "querying schema version";
    // MAX over an empty table is NULL, which query_int64 would reject as a mismatch; COALESCE
    // makes it 0.
    auto v = db.query_int64("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (!v) return std::move(v).error().context(context);
    if (!v->has_value()) return Error("no row", SQLITE_DONE).context(context);
    version = **v;
  }

  if (version <= 0) {
    if (auto s = apply_migration(db, 1, kSchemaV1); !s) return s;
    // Lets the next test pass, so a new database gets both steps in one call.
    version = 1;
  }
  if (version == 1) {
    if (auto s = apply_migration(db, 2, kSchemaV2); !s) return s;
  }
  return {};
}

}  // namespace

// ---- Database ----

Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // Unlike sqlite3_close, the v2 form accepts a connection with unfinalised statements and frees
    // it once the last of them is finalised.
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (handle_ == nullptr) return closed_database_error();
  sqlite3_stmt* stmt = nullptr;
  // No tail pointer is requested, so only the first statement in sql is compiled and text after it
  // is ignored; several statements belong in execute_batch.
  int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_error(handle_, rc);
  }
  // Blank or comment-only SQL compiles without an error but yields no statement.
  if (stmt == nullptr) return Error("empty statement", SQLITE_MISUSE);
  return Statement(handle_, stmt);
}

Result<std::int64_t> Database::execute(std::string_view sql, std::initializer_list<SqlValue> params) {
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).error();
  if (auto s = stmt->bind_all(params); !s) return std::move(s).error();
  if (auto s = stmt->run(); !s) return std::move(s).error();
  // SQLite keeps this count until the next INSERT, UPDATE or DELETE, so after other SQL, such as
  // DDL, the result is left over from an earlier statement.
  return changes();
}

Result<std::optional<std::string>> Database::query_text(std::string_view sql,
                                                        std::initializer_list<SqlValue> params) {
  std::string value;
  // An empty optional means that there was no row. A row whose column 0 is NULL is an error
  // instead, because column_text rejects it.
  auto found = query_first_row(sql, params, [&](ColumnReader& r) { r.text(value); });
  if (!found) return std::move(found).error();
  if (!*found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

Result<std::optional<std::int64_t>> Database::query_int64(std::string_view sql,
                                                          std::initializer_list<SqlValue> params) {
  std::int64_t value = 0;
  auto found = query_first_row(sql, params, [&](ColumnReader& r) { r.integer(value); });
  if (!found) return std::move(found).error();
  if (!*found) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(value);
}

// Statements run in order and stop at the first failure. Those already run stay in effect unless a
// surrounding transaction is rolled back.
Status Database::execute_batch(const std::string& sql) {
  if (handle_ == nullptr) return closed_database_error();
  char* message = nullptr;
  int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message can be null when SQLite could not allocate it, hence the fallback. It is
    // SQLite's memory, so it goes back through sqlite3_free, which accepts null.
    Error error(message != nullptr ? message : sqlite3_errstr(rc), sqlite3_extended_errcode(handle_));
    sqlite3_free(message);
    return error;
  }
  return {};
}

bool Database::in_transaction() const {
  return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0;
}

std::int64_t Database::changes() const {
  return handle_ != nullptr ? sqlite3_changes64(handle_) : 0;
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalising null does nothing, so a moved-from statement can be assigned to or destroyed.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need not outlive this call.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Status Statement::bind_int64(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Status Statement::bind_double(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Status Statement::bind(int index, const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return bind_int64(index, *i);
  if (const auto* d = std::get_if<double>(&value)) return bind_double(index, *d);
  return bind_text(index, std::get<std::string_view>(value));
}

// Parameters count from 1, whereas result columns count from 0. A value too many fails with
// SQLITE_RANGE; a parameter left without a value is NULL.
Status Statement::bind_all(std::initializer_list<SqlValue> params) {
  int index = 1;
  for (const SqlValue& value : params) {
    if (auto s = bind(index++, value); !s) return s;
  }
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_, rc);
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
  }
}

// sqlite3_reset repeats the error of the last step, so an error here can be the earlier failure
// and not a new one.
Status Statement::reset() {
  int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Result<std::int64_t> Statement::column_int64(int index) const {
  // The type is checked first because SQLite would otherwise convert silently: a real 3.7 would
  // read as 3 and the text "abc" as 0.
  int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_INTEGER) return mismatch(index, type, "an integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<double> Statement::column_double(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, index);
  // Whole numbers are accepted, so a stored 5 reads as 5.0; beyond 2^53 the conversion may round.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, index));
  return mismatch(index, type, "a real");
}

Result<std::string> Statement::column_text(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_TEXT) return mismatch(index, type, "a text");
  // The text is fetched before its length, the order SQLite asks for, since fetching may convert
  // the value and change its size. Passing the length keeps any NUL inside the text from cutting
  // it short.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  std::string text(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  // SQLite stores text bytes without validating them, so the encoding has to be checked on
  // reading.
  if (!text::is_valid_utf8(text)) {
    return Error(cat("column ", index, " holds text that is not UTF-8"), SQLITE_MISMATCH);
  }
  return text;
}

// migrate() sets its own wait of 5000 ms, so a different value has to be set after the migration.
Status Database::set_busy_timeout(std::chrono::milliseconds wait) {
  if (handle_ == nullptr) return closed_database_error();
  if (sqlite3_busy_timeout(handle_, static_cast<int>(wait.count())) != SQLITE_OK) {
    return Error(sqlite3_errmsg(handle_), sqlite3_extended_errcode(handle_));
  }
  return {};
}

bool is_lock_error(const Error& error) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xFF is 5, SQLITE_BUSY. An error without a code becomes 0 and is not a lock error.
  const int primary = error.code().value_or(0) & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Database& db, std::string_view context) {
  // DEFERRED takes no lock until the first read or write, so a busy database shows up in a later
  // statement and not here. SQLite does not nest transactions: a begin inside an open one fails,
  // and as no guard is made, the outer one is left alone.
  auto began = db.execute_batch("BEGIN DEFERRED");
  if (!began) return std::move(began).error().context(std::string(context));
  return Transaction(db);
}

// The source is left with null, so its destructor does not roll back the transaction that has
// moved.
Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit(std::string_view context) {
  if (db_ == nullptr) return Error("no open transaction", SQLITE_MISUSE).context(std::string(context));
  auto committed = db_->execute_batch("COMMIT");
  if (!committed) {
    // A failed COMMIT (a busy lock, a deferred constraint) can leave the
    // transaction open; the guard stays armed and rolls it back.
    return std::move(committed).error().context(std::string(context));
  }
  // Only a successful COMMIT disarms the guard; a further commit() then fails as having no open
  // transaction.
  db_ = nullptr;
  return {};
}

void Transaction::rollback() {
  // Clearing the pointer first makes a second call, or the destructor after an explicit rollback,
  // do nothing. The in_transaction() test is needed because SQLite ends the transaction by itself
  // after some errors, and a ROLLBACK would then fail.
  Database* db = std::exchange(db_, nullptr);
  if (db != nullptr && db->in_transaction()) {
    (void)db->execute_batch("ROLLBACK");
  }
}

// ---- Opening ----

Result<Database> open_database_connection(const std::string& path) {
  // c_str() would end at the NUL, so SQLite would open a file with a shorter name than the caller
  // gave.
  if (path.find('\0') != std::string::npos) {
    return Error("database path contains a NUL byte", SQLITE_CANTOPEN);
  }
  if (sqlite3_threadsafe() == 0) {
    // Without the library's own locking the connection may not move between
    // threads at all, not even behind our lock.
    return Error("SQLite library is built without thread support", SQLITE_MISUSE);
  }
  sqlite3* handle = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // sqlite3_open_v2 usually hands out a connection even when it fails, and that too must be
  // closed. Taking ownership before testing rc covers every return below, and the error is built
  // from the handle before db closes it.
  Database db(handle);
  if (rc != SQLITE_OK) {
    if (handle == nullptr) return Error(sqlite3_errstr(rc), rc);
    return Error(sqlite3_errmsg(handle), sqlite3_extended_errcode(handle));
  }
  sqlite3_extended_result_codes(handle, 1);

  // The file holds password hashes: owner only. A URI name is not the file's
  // path, so ask the connection; an in-memory or temporary database has none.
  const char* file = sqlite3_db_filename(handle, "main");
  if (file != nullptr && file[0] != '\0') {
    namespace fs = std::filesystem;
    std::error_code ec;
    // This replaces the whole mode, for example 0644 with 0600. It has to come before migrate()
    // switches to WAL, because on Unix SQLite gives the WAL files the permissions of the database
    // file. If it fails, the open fails and the connection is closed.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) return Error(ec.message(), ec.value()).context(cat("restricting permissions of ", file));
  }
  return db;
}

Result<Database> migrate_database(Database db) {
  if (auto s = migrate(db); !s) return std::move(s).error();
  return db;
}

Result<Database> open_memory_database() {
  // Each connection to ":memory:" is a separate database that vanishes when it closes.
  auto db = open_database_connection(":memory:");
  if (!db) return std::move(db).error().context("opening in-memory SQLite DB");
  return migrate_database(std::move(db).value());
}

Result<Database> open_file_database(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // "data/x.db" needs the folder "data", while a bare "x.db" has no parent and nothing is created.
  // A path with a NUL skips this step so that open_database_connection refuses it before any
  // folder is made.
  if (!parent.empty() && path.find('\0') == std::string::npos) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error(ec.message(), ec.value()).context(cat("creating DB directory ", parent.string()));
  }
  auto db = open_database_connection(path);
  if (!db) return std::move(db).error().context(cat("opening SQLite database ", path));
  return migrate_database(std::move(db).value());
}

// ---- Values ----

std::int64_t unix_seconds(std::chrono::system_clock::time_point at) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // The cast cuts toward zero, so 1.9 s gives 1, and negative counts are raised to 0.
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

std::int64_t unix_seconds_now() { return unix_seconds(std::chrono::system_clock::now()); }

// SQLite stores a bound NaN as NULL, which the NOT NULL position columns would refuse.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace tovrik
