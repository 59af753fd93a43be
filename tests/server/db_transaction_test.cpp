/*
 * Exercises the database layer on the connection the base fixture opens: transaction guards, error
 * reporting, typed column reads and parameter binding. The guard tests share one pattern: begin
 * inside an inner block, write a row, let the block end, then look at the connection and count the
 * rows. Those blocks matter, because the rollback happens in the guard's destructor and can only
 * be observed after the closing brace. The remaining tests prepare or execute single statements
 * and compare the error code or the value that comes back.
 */
#include <cmath>

#include "tests/server/fixtures/db_fixture.h"

using namespace tovrik;
using namespace tovrik::testing;

namespace {

class Transactions : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The deferred foreign key lets a child row with a missing parent be inserted without an
    // error; SQLite checks it only at COMMIT. That is how a test gets a commit that fails. Parent
    // 1 is the one valid target.
    exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
         "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER"
         "  REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
         "INSERT INTO parent VALUES (1);");
  }
  std::string children() { return *one("SELECT COUNT(*) FROM child"); }
};

}  // namespace

TEST_F(Transactions, CommitKeepsAndEveryOtherExitRollsBack) {
  {
    auto tx = Transaction::begin(db_, "starting test tx");
    ASSERT_TRUE(tx.ok()) << tx.error().chain();
    EXPECT_TRUE(db_.in_transaction());
    ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (1, 1)").ok());
    ASSERT_TRUE(tx->commit("committing test tx").ok());
    EXPECT_FALSE(db_.in_transaction());
  }
  EXPECT_EQ(children(), "1");

  {  // dropped without a commit
    auto tx = Transaction::begin(db_, "starting test tx");
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (2, 1)").ok());
  }
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(children(), "1");

  {  // moved guards roll back once
    auto tx = Transaction::begin(db_, "starting test tx");
    ASSERT_TRUE(tx.ok());
    // Both guards die at the closing brace, `moved` first, so the emptied `tx` must leave the
    // connection alone.
    Transaction moved(std::move(tx).value());
    ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (3, 1)").ok());
  }
  EXPECT_EQ(children(), "1");
}

TEST_F(Transactions, FailedCommitStillRollsBack) {
  // A deferred foreign key makes COMMIT fail and leaves the transaction open.
  {
    auto tx = Transaction::begin(db_, "starting test tx");
    ASSERT_TRUE(tx.ok());
    // No parent 99 exists, yet the insert passes because the check waits for COMMIT.
    ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (10, 99)").ok());
    Status committed = tx->commit("committing test tx");
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().display(), "committing test tx");
    EXPECT_EQ(committed.error().code(), SQLITE_CONSTRAINT_FOREIGNKEY);
    // SQLite keeps the transaction open after such a failure, so the guard must still count as
    // uncommitted for its destructor to roll back.
    EXPECT_TRUE(db_.in_transaction());
  }
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(children(), "0");
  // The connection is usable again.
  ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (11, 1)").ok());
  EXPECT_EQ(children(), "1");
}

TEST_F(Transactions, FailedBeginLeavesTheOpenTransactionAlone) {
  auto outer = Transaction::begin(db_, "starting outer tx");
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(db_.execute("INSERT INTO child VALUES (1, 1)").ok());
  {
    // SQLite refuses a BEGIN inside a transaction. The failed result must not roll back when it
    // goes out of scope, or the outer row would be lost.
    auto inner = Transaction::begin(db_, "starting inner tx");
    ASSERT_FALSE(inner.ok());
    // rfind with position 0 is a starts-with test: the step text comes first, the cause after it.
    EXPECT_EQ(inner.error().chain().rfind("starting inner tx: ", 0), 0u);
    EXPECT_EQ(inner.error().code(), SQLITE_ERROR);
  }
  EXPECT_TRUE(db_.in_transaction());
  ASSERT_TRUE(outer->commit("committing outer tx").ok());
  EXPECT_EQ(children(), "1");
}

TEST_F(Transactions, StatementErrorsCarryTheExtendedCode) {
  struct Case { const char* sql; int code; } cases[] = {
      {"INSERT INTO parent VALUES (1)", SQLITE_CONSTRAINT_PRIMARYKEY},
      {"INSERT INTO players (player_uid) VALUES ('x')", SQLITE_CONSTRAINT_NOTNULL},
      {"INSERT INTO inventory VALUES ('nobody', 'i', 'l', 1, '{}', 0)", SQLITE_CONSTRAINT_FOREIGNKEY},
      {"SELECT * FROM no_such_table", SQLITE_ERROR},
  };
  for (const auto& c : cases) {
    auto r = db_.execute(c.sql);
    ASSERT_FALSE(r.ok()) << c.sql;
    EXPECT_EQ(r.error().code(), c.code) << c.sql;
    EXPECT_FALSE(r.error().display().empty());
  }
  // Binding past the last parameter.
  auto stmt = db_.prepare("SELECT ?1");
  ASSERT_TRUE(stmt.ok());
  Status bound = stmt->bind_int64(2, 5);
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().code(), SQLITE_RANGE);

  // Never opened, so each call has to come back as an error.
  Database closed;
  EXPECT_FALSE(closed.execute("SELECT 1").ok());
  EXPECT_FALSE(Transaction::begin(closed, "starting tx").ok());
}

TEST_F(Transactions, ColumnReadsRefuseOtherStorageClasses) {
  exec("CREATE TABLE v (x)");
  struct Case {
    std::string value;  // SQL literal
    bool as_int, as_real, as_text;
  } cases[] = {
      {"42", true, true, false},
      {"4.5", false, true, false},
      {"'text'", false, false, true},
      {"NULL", false, false, false},
      {"x'00ff'", false, false, false},
      {"CAST(x'ff' AS TEXT)", false, false, false},  // text that is not UTF-8
      {"9223372036854775807 + 1", false, true, false},  // overflows into a real
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto stmt = db_.prepare("SELECT " + c.value);
    ASSERT_TRUE(stmt.ok());
    ASSERT_EQ(stmt->step().value(), true);
    auto i = stmt->column_int64(0);
    auto d = stmt->column_double(0);
    auto t = stmt->column_text(0);
    EXPECT_EQ(i.ok(), c.as_int);
    EXPECT_EQ(d.ok(), c.as_real);
    EXPECT_EQ(t.ok(), c.as_text);
    // Collects a pointer for each failed read and null for the others, so error() is called only
    // on results that hold one.
    for (const Error* e : {i.ok() ? nullptr : &i.error(), d.ok() ? nullptr : &d.error(),
                           t.ok() ? nullptr : &t.error()}) {
      if (e != nullptr) {
        EXPECT_EQ(e->code(), SQLITE_MISMATCH);
      }
    }
  }
}

TEST_F(Transactions, ValuesRoundTripThroughParameters) {
  auto stmt = db_.prepare("SELECT ?1, ?2, ?3, ?4");
  ASSERT_TRUE(stmt.ok());
  // The explicit length 3 keeps the bytes after the NUL; without it the string would end at "a".
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(stmt->bind_all({std::int64_t{INT64_MIN}, -0.0, std::string_view(with_nul),
                              std::string_view("\xC3\xA9")})
                  .ok());
  ASSERT_EQ(stmt->step().value(), true);
  EXPECT_EQ(stmt->column_int64(0).value(), INT64_MIN);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the sign survived.
  EXPECT_TRUE(std::signbit(stmt->column_double(1).value()));
  EXPECT_EQ(stmt->column_text(2).value(), with_nul);
  EXPECT_EQ(stmt->column_text(3).value(), "\xC3\xA9");
  EXPECT_EQ(stmt->step().value(), false);
}
