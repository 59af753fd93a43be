// The small statements on bans, accounts, roles, last IP, inventory counts and
// the key/value store.
#include "server/db/bans.h"
#include "server/db/credentials.h"
#include "server/db/inventory.h"
#include "server/db/last_ip.h"
#include "server/db/roles.h"
#include "server/db/server_kv.h"
#include "tests/server/fixtures/db_fixture.h"

using namespace tovrik;
using namespace tovrik::testing;

namespace {

using Statements = DbTest;
using Rows = std::vector<std::vector<std::string>>;

// Reduces results of different types to an optional error, so that calls returning a status, a
// count or a value fit into one table. The error is moved out of the result, so callers should
// pass temporaries.
template <class R>
std::optional<Error> failure(R&& result) {
  if (result.ok()) return std::nullopt;
  return std::move(result).error();
}

}  // namespace

TEST_F(Statements, PlayerBanKeepsAKnownRowAndCreatesAnOfflineOne) {
  // The role and the cash are set to unusual values to show that a ban leaves the rest of a known
  // row alone.
  add_player("known", ", role, cash", ", 'admin', 900");
  const std::int64_t before = unix_seconds_now();
  ASSERT_TRUE(ban_player_in_db(db_, "known", "  griefing \n").ok());
  // A blank reason is no obstacle to a ban: it is stored as an empty text next to banned = 1.
  ASSERT_TRUE(ban_player_in_db(db_, "stranger", "   ").ok());
  EXPECT_FALSE(db_.in_transaction());

  auto got = rows("SELECT player_uid, display_name, first_seen, last_seen, banned, ban_reason, role, cash, "
                  "bank, xp, level, last_x, model_hash, outfit_json, kv_json, last_ip, password_salt, "
                  "password_hash FROM players ORDER BY player_uid");
  ASSERT_EQ(got.size(), 2u);
  // The times are taken from the rows, checked against the start time, and then reused in the full
  // comparison, where their exact values could not be written down in advance.
  const std::int64_t known_seen = std::stoll(got[0][3]);
  const std::int64_t stranger_seen = std::stoll(got[1][3]);
  EXPECT_GE(known_seen, before);
  EXPECT_GE(stranger_seen, before);
  // The row created for an offline player uses the uid as its display name and one time for both
  // first_seen and last_seen. The known player keeps its name and its first_seen of 100.
  EXPECT_EQ(got, (Rows{
      {"known", "name-known", "100", std::to_string(known_seen), "1", "griefing", "admin", "900", "0",
       "0", "1", "0.0", "0", "{}", "{}", "", "", ""},
      {"stranger", "stranger", std::to_string(stranger_seen), std::to_string(stranger_seen), "1", "",
       "player", "0", "0", "0", "1", "0.0", "0", "{}", "{}", "", "", ""},
  }));
}

TEST_F(Statements, FailedPlayerBanLeavesNoTrace) {
  // The trigger refuses every insert. The ban first tries to update and finds no row for
  // "stranger", so it goes on to the insert and fails there.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON players BEGIN SELECT RAISE(ABORT, 'no'); END;");
  Status banned = ban_player_in_db(db_, "stranger", "x");
  ASSERT_FALSE(banned.ok());
  EXPECT_EQ(banned.error().display(), "inserting offline ban record");
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(one("SELECT COUNT(*) FROM players"), "0");
}

TEST_F(Statements, AccountCredentialsExistOnlyWhenBothAreSetAndAreNeverReplaced) {
  // salt and hash are null together, meaning that no row is created; empty texts mean a row
  // without an account. A half-filled pair reads as no account and may still be overwritten.
  struct Case {
    const char* uid;
    const char* salt;  // stored before; nullptr: no row
    const char* hash;
    std::optional<AccountCredentials> read;  // read_account_credentials before the write
    std::int64_t written;                    // rows changed by writing ("s2", "h2")
    std::optional<AccountCredentials> after;
  } cases[] = {
      {"none", nullptr, nullptr, std::nullopt, 0, std::nullopt},
      {"fresh", "", "", std::nullopt, 1, AccountCredentials{"s2", "h2"}},
      {"salt-only", "s1", "", std::nullopt, 1, AccountCredentials{"s2", "h2"}},
      {"hash-only", "", "h1", std::nullopt, 1, AccountCredentials{"s2", "h2"}},
      {"account", "s1", "h1", AccountCredentials{"s1", "h1"}, 0, AccountCredentials{"s1", "h1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    if (c.salt != nullptr) {
      add_player(c.uid, ", password_salt, password_hash",
                 std::string(", '") + c.salt + "', '" + c.hash + "'");
    }
    auto read = read_account_credentials(db_, c.uid);
    ASSERT_TRUE(read.ok()) << read.error().chain();
    EXPECT_EQ(*read, c.read);
    // Zero changed rows can mean that there is no such player or that an account already exists.
    // The count alone does not tell them apart; the read below does.
    auto written = write_account_credentials(db_, c.uid, "s2", "h2");
    ASSERT_TRUE(written.ok()) << written.error().chain();
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(*read_account_credentials(db_, c.uid), c.after);
  }
  // Texts are kept exactly as given, spaces included.
  add_player("spaced");
  // Unlike role, IP and ban reason, these texts are not trimmed, since a changed salt or hash
  // would no longer match.
  ASSERT_EQ(write_account_credentials(db_, "spaced", " s ", " h ").value(), 1);
  EXPECT_EQ(*read_account_credentials(db_, "spaced"), (AccountCredentials{" s ", " h "}));
}

TEST_F(Statements, RoleAndLastIpAreTrimmedOnWrite) {
  add_player("p");
  ASSERT_TRUE(set_player_role(db_, "p", "  admin ").ok());
  ASSERT_TRUE(set_player_role(db_, "nobody", "admin").ok());  // no row, no error
  EXPECT_EQ(one("SELECT role FROM players"), "admin");

  auto ip = read_last_ip(db_, "p");  // a new player has none
  ASSERT_TRUE(ip.ok());
  // No value stands for an empty column as well as for a missing player, as the lookup of "nobody"
  // below shows.
  EXPECT_EQ(*ip, std::nullopt);
  ASSERT_TRUE(update_last_ip(db_, "p", " 203.0.113.9\t").ok());
  ASSERT_TRUE(update_last_ip(db_, "nobody", "203.0.113.9").ok());
  EXPECT_EQ(read_last_ip(db_, "p").value(), "203.0.113.9");
  EXPECT_EQ(read_last_ip(db_, "nobody").value(), std::nullopt);

  // What another writer left is read as stored, or as none when blank.
  struct Case { const char* stored; std::optional<std::string> read; } cases[] = {
      {"   ", std::nullopt},
      {"", std::nullopt},
      {" 2001:db8::1 ", " 2001:db8::1 "},
  };
  for (const auto& c : cases) {
    // Writes with raw SQL to get around the trimming in update_last_ip. A blank text reads as
    // none, but spaces around a real address are returned as they are.
    exec(std::string("UPDATE players SET last_ip = '") + c.stored + "'");
    EXPECT_EQ(read_last_ip(db_, "p").value(), c.read) << "'" << c.stored << "'";
  }
}

TEST_F(Statements, InventoryQuantityIsNeverNegative) {
  add_player("p");
  exec("INSERT INTO inventory VALUES ('p', 'gold', 'Gold', 5, '{}', 0),"
       "('p', 'debt', 'Debt', -3, '{}', 0), ('p', 'zero', 'Zero', 0, '{}', 0)");
  // A stored -3 reads as 0, the same as a missing item or player. Item ids are case-sensitive, so
  // "GOLD" does not find "gold".
  struct Case { const char* uid; const char* item; std::int64_t qty; } cases[] = {
      {"p", "gold", 5}, {"p", "debt", 0}, {"p", "zero", 0}, {"p", "GOLD", 0}, {"q", "gold", 0},
  };
  for (const auto& c : cases) {
    auto qty = read_inventory_qty(db_, c.uid, c.item);
    ASSERT_TRUE(qty.ok()) << qty.error().chain();
    EXPECT_EQ(*qty, c.qty) << c.uid << "/" << c.item;
  }
  // 1.5 has a fraction, so SQLite keeps it as a real even in an INTEGER column, and reading it as
  // an integer is reported as an error rather than rounded.
  exec("UPDATE inventory SET qty = 1.5 WHERE item_id = 'gold'");
  auto unreadable = read_inventory_qty(db_, "p", "gold");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().display(), "querying inventory_count");
}

TEST_F(Statements, KeyValueUpsertKeepsOneRowPerNamespaceAndKey) {
  ASSERT_TRUE(upsert_server_kv(db_, "ns", "k", "1").ok());
  // An old time is planted so that the next upsert has to show that it refreshes updated_at along
  // with the value.
  exec("UPDATE server_kv SET updated_at = 7");
  ASSERT_TRUE(upsert_server_kv(db_, "ns", "k", "{\"a\":[true]}").ok());
  // Namespaces are case-sensitive, so this creates a second row. The empty namespace and key in
  // the next call are valid as well.
  ASSERT_TRUE(upsert_server_kv(db_, "NS", "k", "2").ok());
  ASSERT_TRUE(upsert_server_kv(db_, "", "", "null").ok());
  auto got = rows("SELECT namespace, key, value_json, updated_at >= " + std::to_string(unix_seconds_now() - 5) +
                  " FROM server_kv ORDER BY namespace, key");
  EXPECT_EQ(got, (Rows{{"", "", "null", "1"}, {"NS", "k", "2", "1"}, {"ns", "k", "{\"a\":[true]}", "1"}}));

  EXPECT_EQ(read_server_kv(db_, "ns", "k").value(), "{\"a\":[true]}");
  EXPECT_EQ(read_server_kv(db_, "ns", "K").value(), std::nullopt);
  ASSERT_TRUE(delete_server_kv(db_, "ns", "k").ok());
  ASSERT_TRUE(delete_server_kv(db_, "ns", "k").ok());  // already gone: no error
  EXPECT_EQ(read_server_kv(db_, "ns", "k").value(), std::nullopt);
  // The rows for "NS" and for the empty namespace remain, so the delete matched namespace and key
  // together.
  EXPECT_EQ(one("SELECT COUNT(*) FROM server_kv"), "2");
}

TEST_F(Statements, IpBansAreUpsertedLookedUpAndRemovedByExactText) {
  ASSERT_TRUE(upsert_ip_ban(db_, " 198.51.100.7 ", " spam ").ok());
  // Moves the ban into the past, so that banned_at > 1 below proves that the second upsert renewed
  // the time as well as the reason.
  exec("UPDATE banned_ips SET banned_at = 1");
  ASSERT_TRUE(upsert_ip_ban(db_, "198.51.100.7", "flooding").ok());
  ASSERT_TRUE(upsert_ip_ban(db_, "2001:db8::1", "  ").ok());
  EXPECT_EQ(rows("SELECT ip, reason, banned_at > 1 FROM banned_ips ORDER BY ip"),
            (Rows{{"198.51.100.7", "flooding", "1"}, {"2001:db8::1", "", "1"}}));

  // The address is trimmed and then compared as text. "2001:db8:0::1" denotes the same address as
  // the stored "2001:db8::1" but is not found. A caller must test for a value and not for a
  // non-empty reason, because a ban may have an empty one.
  struct Lookup { const char* ip; std::optional<std::string> reason; } lookups[] = {
      {"198.51.100.7", "flooding"},
      {"\t198.51.100.7\n", "flooding"},
      {"2001:db8::1", ""},  // banned, with an empty reason
      {"2001:db8:0::1", std::nullopt},
      {"198.51.100.70", std::nullopt},
  };
  for (const auto& l : lookups) {
    auto reason = lookup_ip_ban(db_, l.ip);
    ASSERT_TRUE(reason.ok()) << reason.error().chain();
    EXPECT_EQ(*reason, l.reason) << l.ip;
  }

  // The order matters: the same address is removed once, and the repeat then reports 0 rows
  // instead of an error.
  struct Removal { const char* ip; std::int64_t removed; } removals[] = {
      {"2001:0db8::1", 0},  // spelled differently from the stored text
      {" 198.51.100.7", 1},
      {"198.51.100.7", 0},
      {"2001:db8::1", 1},
  };
  for (const auto& r : removals) {
    auto removed = delete_ip_ban(db_, r.ip);
    ASSERT_TRUE(removed.ok()) << removed.error().chain();
    EXPECT_EQ(*removed, r.removed) << r.ip;
  }
  EXPECT_EQ(one("SELECT COUNT(*) FROM banned_ips"), "0");
}

TEST_F(Statements, FailuresCarryTheirContext) {
  // Without its tables every statement fails; each names what it was doing.
  exec("PRAGMA foreign_keys = OFF; DROP TABLE inventory; DROP TABLE vehicles; DROP TABLE players;"
       "DROP TABLE banned_ips; DROP TABLE server_kv;");
  // All the calls run while this table is being filled, so every error is collected before the
  // first check. For the ban, the update comes before any insert, and its context is therefore the
  // one expected.
  struct Case { const char* context; std::optional<Error> error; } cases[] = {
      {"updating player ban", failure(ban_player_in_db(db_, "u", "r"))},
      {"querying player account auth", failure(read_account_credentials(db_, "u"))},
      {"updating player account auth", failure(write_account_credentials(db_, "u", "s", "h"))},
      {"updating player role", failure(set_player_role(db_, "u", "admin"))},
      {"querying player last_ip", failure(read_last_ip(db_, "u"))},
      {"updating player last_ip", failure(update_last_ip(db_, "u", "1.2.3.4"))},
      {"querying inventory_count", failure(read_inventory_qty(db_, "u", "i"))},
      {"writing server_kv", failure(upsert_server_kv(db_, "n", "k", "1"))},
      {"reading server_kv", failure(read_server_kv(db_, "n", "k"))},
      {"deleting server_kv", failure(delete_server_kv(db_, "n", "k"))},
      {"inserting IP ban", failure(upsert_ip_ban(db_, "1.2.3.4", "r"))},
      {"removing IP ban", failure(delete_ip_ban(db_, "1.2.3.4"))},
      {"querying banned_ips", failure(lookup_ip_ban(db_, "1.2.3.4"))},
  };
  for (const auto& c : cases) {
    // Also guards the dereferences below: a call that wrongly succeeded would have left no error
    // to look at.
    ASSERT_TRUE(c.error.has_value()) << c.context;
    EXPECT_EQ(c.error->display(), c.context);
    // A missing table is reported with SQLite's general error code, the same for each statement,
    // so the context is what distinguishes them.
    EXPECT_EQ(c.error->code(), SQLITE_ERROR) << c.context;
    ASSERT_EQ(c.error->messages_innermost_first().size(), 2u) << c.context;  // SQLite's message inside
  }
  // The ban works inside a transaction, and it has to be closed even when its first statement
  // fails.
  EXPECT_FALSE(db_.in_transaction());
}
