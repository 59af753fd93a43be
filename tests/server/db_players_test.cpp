/*
 * Runs player login, lookup and batch saving against the database of the DbTest fixture. A login
 * first looks for the row, then updates or inserts it and returns the record, which the tests
 * compare with what raw SQL or fetch_player reads back. A batch save writes many records in a
 * single transaction. Failures are provoked inside SQLite, by triggers or by a value of the wrong
 * type, and each such test then checks that no transaction stays open and that the rows are as
 * before.
 */
#include <cmath>

#include "server/db/players.h"
#include "tests/server/fixtures/db_fixture.h"

using namespace tovrik;
using namespace tovrik::testing;

namespace {

using Players = DbTest;

// A trigger that fails every write touching one UID.
void fail_writes_for(sqlite3* db, const std::string& uid) {
  // Two triggers are needed because a login updates a known player but inserts a new one.
  // RAISE(ABORT) undoes only the failing statement and leaves the surrounding transaction open, so
  // the rollback has to come from the code under test. The uid is pasted into the SQL text and
  // must not contain a quote.
  exec_sql(db, "CREATE TRIGGER fail_update BEFORE UPDATE ON players WHEN NEW.player_uid = '" + uid +
                   "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"
                   "CREATE TRIGGER fail_insert BEFORE INSERT ON players WHEN NEW.player_uid = '" + uid +
                   "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
}

}  // namespace

TEST_F(Players, FirstLoginInsertsTheDefaults) {
  const std::int64_t before = unix_seconds_now();
  auto login = login_player(db_, "0123456789abcdef0123456789abcdef", "  Alice \t");
  ASSERT_TRUE(login.ok()) << login.error().chain();
  EXPECT_TRUE(login->is_new);
  const PlayerRecord& r = login->record;
  EXPECT_EQ(r.player_uid, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.display_name, "Alice");
  EXPECT_GE(r.first_seen, before);
  EXPECT_LE(r.first_seen, unix_seconds_now());
  // A first login stores one and the same time in both columns.
  EXPECT_EQ(r.last_seen, r.first_seen);
  // Comparing with a default-built record ties the defaults of the C++ struct to those of the
  // table: if one changes without the other, this test fails.
  PlayerRecord expected;
  expected.player_uid = r.player_uid;
  expected.display_name = "Alice";
  expected.first_seen = expected.last_seen = r.first_seen;
  EXPECT_EQ(r, expected);  // role "player", level 1, zero money and position, "{}" texts

  // What the row holds is what the login returned, and the columns outside the
  // record take their empty defaults.
  auto stored = fetch_player(db_, r.player_uid);
  ASSERT_TRUE(stored.ok()) << stored.error().chain();
  // There are two levels to unwrap: ok() says that the query worked, has_value() that a row was
  // found.
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(**stored, r);
  EXPECT_EQ(rows("SELECT last_ip, password_salt, password_hash FROM players"),
            (std::vector<std::vector<std::string>>{{"", "", ""}}));
  EXPECT_FALSE(db_.in_transaction());
}

TEST_F(Players, DisplayNamesAreTrimmedAndBlankOnesBecomePlayer) {
  // Only the ends are trimmed, so the space inside "Jo Ann" stays. The trimming has to recognise
  // Unicode spaces in UTF-8, such as the three bytes of U+2003 after that name, and not just ASCII
  // ones.
  struct Case { std::string given, stored; } cases[] = {
      {"  Bob  ", "Bob"},
      {"   ", "Player"},
      {"", "Player"},
      {"\xE3\x80\x80\xC2\xA0", "Player"},  // U+3000, U+00A0
      {" Jo Ann\xE2\x80\x83", "Jo Ann"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh uid per case sends each name through the insert path.
    const std::string uid = "uid" + std::to_string(n++);
    auto login = login_player(db_, uid, c.given);
    ASSERT_TRUE(login.ok()) << login.error().chain();
    EXPECT_EQ(login->record.display_name, c.stored);
    EXPECT_EQ(one("SELECT display_name FROM players WHERE player_uid = '" + uid + "'"), c.stored);
  }
}

TEST_F(Players, ReturningLoginKeepsTheStoredStateAndRenames) {
  // The added columns and their values are two SQL fragments that must agree in number and order.
  // 1e999 is beyond the range of a double, so SQLite stores infinity, whereas -1e300 is large but
  // finite and has to come back unchanged.
  add_player("p1", ", banned, ban_reason, role, cash, bank, xp, level, last_x, last_y, last_z, last_heading, "
                   "model_hash, outfit_json, kv_json",
             ", 1, 'cheating', 'admin', 500, -20, 7, 3, 1.5, -2.25, -1e300, 1e999, 123, '{\"hat\":1}', '[]'");
  const std::int64_t before = unix_seconds_now();
  auto login = login_player(db_, "p1", "New Name");
  ASSERT_TRUE(login.ok()) << login.error().chain();
  EXPECT_FALSE(login->is_new);
  const PlayerRecord& r = login->record;
  EXPECT_EQ(r.display_name, "New Name");
  // 100 is the first_seen that add_player stored; a returning login moves only last_seen.
  EXPECT_EQ(r.first_seen, 100);
  EXPECT_GE(r.last_seen, before);
  // A ban comes back as stored; refusing the player is admission's business.
  EXPECT_TRUE(r.banned);
  EXPECT_EQ(r.ban_reason, "cheating");
  EXPECT_EQ(r.role, "admin");
  EXPECT_EQ(r.cash, 500);
  EXPECT_EQ(r.bank, -20);
  EXPECT_EQ(r.xp, 7);
  EXPECT_EQ(r.level, 3);
  EXPECT_EQ(r.last_x, 1.5);
  EXPECT_EQ(r.last_y, -2.25);
  EXPECT_EQ(r.last_z, -1e300);
  EXPECT_EQ(r.last_heading, 0.0);  // stored infinity reads as 0
  EXPECT_EQ(r.model_hash, 123);
  EXPECT_EQ(r.outfit_json, "{\"hat\":1}");
  EXPECT_EQ(r.kv_json, "[]");
  // The new name and time must be in the row too, not just in the returned record.
  EXPECT_EQ(rows("SELECT display_name, first_seen, last_seen FROM players"),
            (std::vector<std::vector<std::string>>{{"New Name", "100", std::to_string(r.last_seen)}}));
}

TEST_F(Players, FetchMatchesTheUidExactly) {
  add_player("abc");
  // Neither spaces nor case are smoothed over, unlike display names, which are trimmed. A uid that
  // matches nothing is a successful lookup without a value.
  for (const char* other : {" abc", "abc ", "ABC", ""}) {
    auto r = fetch_player(db_, other);
    ASSERT_TRUE(r.ok()) << r.error().chain();
    EXPECT_FALSE(r->has_value()) << "'" << other << "'";
  }
  auto found = fetch_player(db_, "abc");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->display_name, "name-abc");
}

TEST_F(Players, UnreadableRowFailsFetchAndLoginWithoutTrace) {
  // SQLite keeps text it cannot convert to a number as text, even in an INTEGER column, so the row
  // exists but its cash cannot be read as an integer.
  add_player("bad", ", cash", ", 'lots'");  // a text in an integer column
  auto fetched = fetch_player(db_, "bad");
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().code(), SQLITE_MISMATCH);

  auto login = login_player(db_, "bad", "Someone");
  ASSERT_FALSE(login.ok());
  // The login reads the row before it writes, so the failure carries the context of that check,
  // and the new name never reaches the table.
  EXPECT_EQ(login.error().display(), "checking existing player on login");
  EXPECT_EQ(login.error().code(), SQLITE_MISMATCH);
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(one("SELECT display_name FROM players WHERE player_uid = 'bad'"), "name-bad");
}

TEST_F(Players, FailedLoginWritesLeaveNothing) {
  struct Case { bool known; const char* context; } cases[] = {
      {true, "updating player last_seen"},
      {false, "inserting new player record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    // The triggers of the previous case must go first: a leftover fail_insert would refuse the
    // add_player call for the same uid.
    exec("DROP TRIGGER IF EXISTS fail_update; DROP TRIGGER IF EXISTS fail_insert; DELETE FROM players");
    if (c.known) add_player("victim");
    // Installed after add_player, since the insert trigger would otherwise stop the test's own
    // setup.
    fail_writes_for(raw(), "victim");
    auto login = login_player(db_, "victim", "Renamed");
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().display(), c.context);
    EXPECT_EQ(login.error().code(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_FALSE(db_.in_transaction());
    EXPECT_EQ(one("SELECT COUNT(*) FROM players"), c.known ? "1" : "0");
    if (c.known) {
      // Both columns are joined into one text: "name-victim" followed by the stored last_seen of
      // 200 shows that neither the rename nor the new time was kept.
      EXPECT_EQ(one("SELECT display_name || last_seen FROM players"), "name-victim200");
    }
  }
}

TEST_F(Players, BatchSaveWritesEveryRecordButNotTheBanOrFirstSeen) {
  add_player("a");
  add_player("b", ", banned, ban_reason", ", 1, 'banned while online'");
  std::vector<PlayerRecord> batch(3);
  batch[0].player_uid = "a";
  batch[1].player_uid = "b";
  batch[2].player_uid = "no-row";  // changes nothing, no error
  for (PlayerRecord& r : batch) {
    r.display_name = "saved " + r.player_uid;
    // first_seen, banned and ban_reason are given values that differ from the rows, so the
    // comparison below would reveal a save that wrote them. This matters for "b", whose ban was
    // set while the record in memory still said not banned.
    r.first_seen = 999999;
    r.last_seen = 4242;
    r.banned = false;
    r.ban_reason = "ignored";
    r.role = "admin";
    // Each number is different, so two columns swapped in the statement would show up in the
    // result.
    r.cash = 11;
    r.bank = 22;
    r.xp = 33;
    r.level = 44;
    // SQLite turns a bound NaN into NULL, which a NOT NULL column refuses; replacing non-finite
    // positions by zero keeps one bad coordinate from failing the whole batch.
    r.last_x = NAN;
    r.last_y = INFINITY;
    r.last_z = -INFINITY;
    r.last_heading = 90.5;
    r.model_hash = -5;
    r.outfit_json = "{\"o\":true}";
    r.kv_json = "{\"k\":[1]}";
  }
  Status saved = save_players_batch(db_, batch);
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  EXPECT_EQ(rows("SELECT player_uid, display_name, first_seen, last_seen, banned, ban_reason, role, cash, "
                 "bank, xp, level, last_x, last_y, last_z, last_heading, model_hash, outfit_json, "
                 "kv_json FROM players ORDER BY player_uid"),
            (std::vector<std::vector<std::string>>{
                {"a", "saved a", "100", "4242", "0", "", "admin", "11", "22", "33", "44", "0.0", "0.0",
                 "0.0", "90.5", "-5", "{\"o\":true}", "{\"k\":[1]}"},
                {"b", "saved b", "100", "4242", "1", "banned while online", "admin", "11", "22", "33", "44",
                 "0.0", "0.0", "0.0", "90.5", "-5", "{\"o\":true}", "{\"k\":[1]}"},
            }));

  // An empty batch still runs its transaction and changes nothing.
  ASSERT_TRUE(save_players_batch(db_, {}).ok());
  EXPECT_FALSE(db_.in_transaction());
  // Two rows with 11 each: "no-row" was not created by the save.
  EXPECT_EQ(one("SELECT SUM(cash) FROM players"), "22");
}

TEST_F(Players, BatchWhoseThirdRecordFailsIsRolledBackWhole) {
  std::vector<PlayerRecord> batch(4);
  // The third of four fails, so two updates have already succeeded when the rollback comes, and
  // the fourth record is still waiting.
  const char* uids[] = {"first", "second", "third", "fourth"};
  for (int i = 0; i < 4; ++i) {
    add_player(uids[i]);
    batch[i].player_uid = uids[i];
    batch[i].display_name = "changed";
    batch[i].cash = 1000;
  }
  fail_writes_for(raw(), "third");
  Status saved = save_players_batch(db_, batch);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "saving player third");
  EXPECT_EQ(saved.error().code(), SQLITE_CONSTRAINT_TRIGGER);
  // The chain starts with the outer context, then a colon and the inner message.
  EXPECT_EQ(saved.error().chain().rfind("saving player third: ", 0), 0u);
  EXPECT_FALSE(db_.in_transaction());
  // The rows started with other names and zero cash, so a count of zero shows that the updates of
  // "first" and "second" were undone as well.
  EXPECT_EQ(one("SELECT COUNT(*) FROM players WHERE display_name = 'changed' OR cash <> 0"), "0");
}
