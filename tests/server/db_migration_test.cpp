/*
 * Checks what opening a database does to its file: the schema is brought to the current version,
 * the connection is configured, access is narrowed to the owner, and failures come back as errors
 * with context. Most tests use two connections to one file. RawFile goes straight to SQLite to
 * prepare an old file or inspect the outcome, while open_file_database does the work under test.
 * The catalog helpers turn tables and columns into ordered name lists, so that a state before and
 * after an open can be compared as a whole. The last two tests need no database and cover the time
 * and position conversions.
 */
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "tests/server/fixtures/db_fixture.h"

using namespace tovrik;
using namespace tovrik::testing;

namespace {

// The version-1 schema as an older server wrote it.
const char* kOldSchemaV1 = R"(
CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);
CREATE TABLE players (
  player_uid TEXT PRIMARY KEY, display_name TEXT NOT NULL, first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL, banned INTEGER NOT NULL DEFAULT 0, ban_reason TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT 'player', cash INTEGER NOT NULL DEFAULT 0, bank INTEGER NOT NULL DEFAULT 0,
  xp INTEGER NOT NULL DEFAULT 0, level INTEGER NOT NULL DEFAULT 1, last_x REAL NOT NULL DEFAULT 0.0,
  last_y REAL NOT NULL DEFAULT 0.0, last_z REAL NOT NULL DEFAULT 0.0,
  last_heading REAL NOT NULL DEFAULT 0.0, model_hash INTEGER NOT NULL DEFAULT 0,
  outfit_json TEXT NOT NULL DEFAULT '{}', kv_json TEXT NOT NULL DEFAULT '{}');
CREATE TABLE inventory (player_uid TEXT NOT NULL, item_id TEXT NOT NULL, label TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0, metadata_json TEXT NOT NULL DEFAULT '{}', updated_at INTEGER NOT NULL,
  PRIMARY KEY (player_uid, item_id));
CREATE TABLE vehicles (veh_uid TEXT PRIMARY KEY, owner_uid TEXT NOT NULL, model_hash INTEGER NOT NULL);
CREATE TABLE server_kv (namespace TEXT NOT NULL, key TEXT NOT NULL,
  value_json TEXT NOT NULL DEFAULT 'null', updated_at INTEGER NOT NULL, PRIMARY KEY (namespace, key));
INSERT INTO players (player_uid, display_name, first_seen, last_seen, cash) VALUES ('old', 'Old', 5, 6, 77);
)";

// Indexes are listed along with tables, which is why idx_vehicles_owner shows up in the expected
// names. The NOT LIKE clause drops SQLite's own entries, such as the automatic indexes it makes
// for TEXT primary keys. Sorting by name makes the result comparable position by position.
std::vector<std::string> table_names(sqlite3* db) {
  std::vector<std::string> names;
  for (auto& row : query_rows(db, "SELECT name FROM sqlite_master WHERE type IN ('table','index') "
                                  "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    names.push_back(row[0]);
  }
  return names;
}

// Ordering by cid gives declaration order, so columns added by ALTER TABLE come last and back()
// names the newest one. A missing table yields an empty list, not an error.
std::vector<std::string> player_columns(sqlite3* db) {
  std::vector<std::string> names;
  for (auto& row : query_rows(db, "SELECT name FROM pragma_table_info('players') ORDER BY cid")) {
    names.push_back(row[0]);
  }
  return names;
}

struct RawFile {
  sqlite3* db = nullptr;
  explicit RawFile(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~RawFile() { sqlite3_close(db); }
};

class Migration : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("tovrik-migrate"); }
  // Runs after the test body's local objects are destroyed, so the connections a test opened are
  // closed before their folder goes.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Only builds a path and creates nothing, so a test can also use it to check that a file is
  // absent.
  std::string file(const std::string& name = "server.db") { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Must stay in the byte order that ORDER BY name produces, because the vectors are compared
// element by element. A table or index added by a new migration has to be inserted at its sorted
// place.
const std::vector<std::string> kAllTables = {"banned_ips", "idx_vehicles_owner", "inventory",
                                             "players",    "schema_migrations",  "server_kv",
                                             "vehicles"};

}  // namespace

TEST_F(Migration, NewFileGetsBothVersionsAndReopeningAddsNothing) {
  // Taken before the open, this is the lower bound for the applied_at values checked below.
  const std::int64_t before = unix_seconds_now();
  const std::string path = (dir_ / "data" / "nested" / "server.db").string();
  {
    auto db = open_file_database(path);  // also creates the missing folders
    ASSERT_TRUE(db.ok()) << db.error().chain();
    EXPECT_EQ(table_names(db->handle()), kAllTables);
    // The version 1 table has 18 columns; version 2 adds last_ip, password_salt and password_hash,
    // which makes 21 with password_hash at the end.
    EXPECT_EQ(player_columns(db->handle()).size(), 21u);
    EXPECT_EQ(player_columns(db->handle()).back(), "password_hash");
  }
  // The block above has ended, so this connection reads what the first open left in the file
  // rather than state held by its handle.
  RawFile raw(path);
  auto first = query_rows(raw.db, "SELECT version, applied_at FROM schema_migrations ORDER BY version");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0][0], "1");
  EXPECT_EQ(first[1][0], "2");
  // Together the three checks order the times as before <= version 1 <= version 2 <= now. Equal
  // values are allowed because both migrations usually fall within the same second.
  EXPECT_GE(std::stoll(first[0][1]), before);
  EXPECT_LE(std::stoll(first[0][1]), std::stoll(first[1][1]));
  EXPECT_LE(std::stoll(first[1][1]), unix_seconds_now());

  auto again = open_file_database(path);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  // The comparison includes applied_at, so a second open that applied a migration again and
  // stamped it with a later time would fail here even though the version numbers matched.
  EXPECT_EQ(query_rows(raw.db, "SELECT version, applied_at FROM schema_migrations ORDER BY version"), first);
}

TEST_F(Migration, ExistingFilesAreBroughtToTheCurrentVersion) {
  // One starting file and its expected end. A null error_context means that the open must succeed;
  // otherwise the open must fail and versions lists the rows that were there before.
  struct Case {
    const char* name;
    std::string setup;                    // raw SQL run on the file before the open
    std::vector<std::string> versions;    // schema_migrations afterwards
    const char* error_context;            // outermost context of the expected failure
  } cases[] = {
      {"version 1 runs only migration 2", std::string(kOldSchemaV1) +
           "INSERT INTO schema_migrations VALUES (1, 12345);", {"1", "2"}, nullptr},
      {"tables without bookkeeping rows", std::string(kOldSchemaV1) + "DELETE FROM schema_migrations;",
       {"1", "2"}, nullptr},
      {"a later version is left alone",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);"
       "INSERT INTO schema_migrations VALUES (3, 9);", {"3"}, nullptr},
      {"version 1 that already has last_ip", std::string(kOldSchemaV1) +
           "INSERT INTO schema_migrations VALUES (1, 12345);"
           "ALTER TABLE players ADD COLUMN last_ip TEXT NOT NULL DEFAULT '';", {"1"}, "applying schema v2 DDL"},
      // Fails on the third column, after two were added: the rollback takes them away.
      {"version 1 that already has password_hash", std::string(kOldSchemaV1) +
           "INSERT INTO schema_migrations VALUES (1, 12345);"
           "ALTER TABLE players ADD COLUMN password_hash TEXT NOT NULL DEFAULT '';", {"1"},
       "applying schema v2 DDL"},
  };
  // The second case shows that version 1 must tolerate tables that already exist, since it runs
  // over them and the old row survives. The third has a row for 3 but none for 1 and 2, and still
  // nothing is applied, so gaps below a later version are not filled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes the file name, so names must be unique: a repeated one would run its
    // setup SQL on the file of an earlier case.
    const std::string path = file(std::string(c.name) + ".db");
    RawFile raw(path);
    exec_sql(raw.db, c.setup);
    // Taken after the setup and before the open, as the state that a failed migration has to
    // restore.
    const auto columns_before = player_columns(raw.db);
    const auto tables_before = table_names(raw.db);

    auto db = open_file_database(path);
    // Read through the raw connection and before looking at db, so the version check covers
    // successful and failed opens alike.
    auto versions = query_rows(raw.db, "SELECT version FROM schema_migrations ORDER BY version");
    std::vector<std::string> got;
    for (auto& row : versions) got.push_back(row[0]);
    EXPECT_EQ(got, c.versions);

    if (c.error_context != nullptr) {
      ASSERT_FALSE(db.ok());
      EXPECT_EQ(db.error().display(), c.error_context);
      // SQLite reports a duplicate column name with its general error code; the context above is
      // what tells which migration failed.
      EXPECT_EQ(db.error().code(), SQLITE_ERROR);
      // The failed migration left no trace: no new column, no new table.
      EXPECT_EQ(player_columns(raw.db), columns_before);
      EXPECT_EQ(table_names(raw.db), tables_before);
      continue;
    }
    ASSERT_TRUE(db.ok()) << db.error().chain();
    // This file holds only the bookkeeping table, so the checks on players below cannot apply to
    // it.
    if (c.versions.back() == "3") {
      EXPECT_EQ(table_names(raw.db), std::vector<std::string>{"schema_migrations"});
      continue;
    }
    EXPECT_EQ(player_columns(raw.db).size(), 21u);
    EXPECT_EQ(query_one(raw.db, "SELECT name FROM sqlite_master WHERE name = 'banned_ips'"), "banned_ips");
    // Rows written by the older server survive, the new columns take their defaults.
    EXPECT_EQ(query_rows(raw.db, "SELECT cash, last_ip, password_salt, password_hash FROM players"),
              (std::vector<std::vector<std::string>>{{"77", "", "", ""}}));
  }
}

TEST_F(Migration, ConnectionIsConfigured) {
  auto db = open_file_database(file());
  ASSERT_TRUE(db.ok()) << db.error().chain();
  // WAL mode is stored in the file, but the three settings below belong to the connection and have
  // to be set again on each open.
  EXPECT_EQ(query_one(db->handle(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_one(db->handle(), "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(query_one(db->handle(), "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(query_one(db->handle(), "PRAGMA synchronous"), "1");  // NORMAL
  // A migration transaction left open here would keep later writes uncommitted.
  EXPECT_FALSE(db->in_transaction());
}

TEST_F(Migration, DatabaseFileIsReadableByItsOwnerOnly) {
  // Also when the name is a URI, which is not the file's path.
  for (const std::string& name : {file("plain.db"), "file:" + file("uri.db") + "?mode=rwc"}) {
    auto db = open_file_database(name);
    ASSERT_TRUE(db.ok()) << db.error().chain();
    // SQLite's own idea of the path is needed for the URI case: the given name starts with "file:"
    // and ends with "?mode=rwc", so stat on it would find nothing.
    const std::string real = sqlite3_db_filename(db->handle(), "main");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0) << real;
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << real;
    // The write-ahead log and its index follow the file's mode.
    for (const char* suffix : {"-wal", "-shm"}) {
      // Both side files exist only while a connection is open, as the last close normally removes
      // them. The check therefore has to run while db is alive.
      ASSERT_EQ(::stat((real + suffix).c_str(), &st), 0) << real << suffix;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << real << suffix;
    }
  }
  // An existing file opened to others is closed to them.
  const std::string shared = file("shared.db");
  { RawFile raw(shared); exec_sql(raw.db, "CREATE TABLE t (x)"); }
  // An explicit chmod makes the starting mode independent of the umask under which the file was
  // created.
  ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
  ASSERT_TRUE(open_file_database(shared).ok());
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Migration, OpenFailuresAreReported) {
  // A NUL byte is refused rather than cutting the name short.
  const std::string with_nul = file("a") + std::string("\0b", 2);
  // The name was built with an explicit length of 2 for its tail; a plain literal would have ended
  // at the NUL and tested the name "a" instead.
  auto nul = open_file_database(with_nul);
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().code(), SQLITE_CANTOPEN);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test that
  // leaves the name in the message open.
  EXPECT_EQ(nul.error().display().rfind("opening SQLite database ", 0), 0u);
  // A name cut at the NUL would have created exactly this file.
  EXPECT_FALSE(std::filesystem::exists(file("a")));

  // A folder is no database file.
  std::filesystem::create_directory(dir_ / "folder");
  auto folder = open_file_database(file("folder"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().display(), "opening SQLite database " + file("folder"));
  ASSERT_TRUE(folder.error().code().has_value());
  // SQLite may return an extended code that names the cause more closely; the low byte is the
  // primary code.
  EXPECT_EQ(*folder.error().code() & 0xff, SQLITE_CANTOPEN);

  // The parent folder cannot be created under a plain file.
  { RawFile raw(file("plain")); exec_sql(raw.db, "CREATE TABLE t (x)"); }
  // "plain" is a regular file, so making "plain/sub" fails before SQLite is asked to open
  // anything, and the context names the folder, not the database.
  auto parent = open_file_database(file("plain") + "/sub/server.db");
  ASSERT_FALSE(parent.ok());
  EXPECT_EQ(parent.error().display(), "creating DB directory " + file("plain") + "/sub");
}

// Both databases are open at the same time, which is what makes the check for separate contents
// meaningful.
TEST(MemoryDatabase, EachOpenStartsEmptyAndMigrated) {
  auto a = open_memory_database();
  auto b = open_memory_database();
  ASSERT_TRUE(a.ok()) << a.error().chain();
  ASSERT_TRUE(b.ok()) << b.error().chain();
  EXPECT_EQ(query_rows(a->handle(), "SELECT version FROM schema_migrations ORDER BY version"),
            (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  EXPECT_EQ(query_one(a->handle(), "PRAGMA foreign_keys"), "1");
  exec_sql(a->handle(), "INSERT INTO server_kv VALUES ('n', 'k', '1', 0)");
  EXPECT_EQ(query_one(b->handle(), "SELECT COUNT(*) FROM server_kv"), "0");
}

TEST(TimeStamps, WholeSecondsTruncatedAndZeroBefore1970) {
  using namespace std::chrono;
  // 1999 ms gives 1, not the rounded 2. One millisecond before the epoch gives 0, and so does a
  // full year before it, so negative times are clamped and never returned.
  struct Case { system_clock::duration since_epoch; std::int64_t seconds; } cases[] = {
      {milliseconds(1999), 1},
      {seconds(1700000000), 1700000000},
      {milliseconds(-1), 0},
      {hours(-24 * 365), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unix_seconds(system_clock::time_point(c.since_epoch)), c.seconds);
  }
}

TEST(Positions, NonFiniteBecomesZeroAndNegativeZeroPasses) {
  EXPECT_EQ(finite_or_zero(NAN), 0.0);
  EXPECT_EQ(finite_or_zero(INFINITY), 0.0);
  EXPECT_EQ(finite_or_zero(-INFINITY), 0.0);
  EXPECT_EQ(finite_or_zero(-12.5), -12.5);
  // -0.0 compares equal to 0.0, so only the sign bit can show that the value passed through
  // unchanged.
  EXPECT_TRUE(std::signbit(finite_or_zero(-0.0)));
}
