// The statements behind the scripts' inventory, vehicle and money functions.
#include <algorithm>
#include <limits>
#include <regex>

#include "server/db/inventory.h"
#include "server/db/money.h"
#include "server/db/vehicles.h"
#include "tests/server/fixtures/db_fixture.h"

using namespace tovrik;
using namespace tovrik::testing;

namespace {

using ScriptData = DbTest;
using Rows = std::vector<std::vector<std::string>>;

// The ends of the 64-bit range, which is also the range of an SQLite integer; the overflow cases
// below start one step inside them.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST_F(ScriptData, InventoryAddGrowsTheStackAndReplacesLabelAndMetadata) {
  add_player("p");
  // The steps share one stack and build on each other: 3, then 3 + 2 = 5, then 5 + 1 = 6, two
  // steps that change nothing, and 6 + 1 = 7. Reordering them changes the expected values.
  struct Step {
    std::optional<std::string_view> label;
    std::int64_t amount;
    std::string_view metadata;
    std::int64_t qty;            // returned
    const char* label_stored;
    const char* metadata_stored;
  } steps[] = {
      {"  Gold Bar ", 3, " {\"a\":1} ", 3, "Gold Bar", "{\"a\":1}"},
      {std::nullopt, 2, "{}", 5, "gold", "{}"},          // no label: the item id
      {"   ", 1, " \n ", 6, "gold", "{}"},               // blank label and metadata
      {"Kept?", 0, "x", 6, "gold", "{}"},                // nothing added, nothing written
      {"Kept?", -4, "x", 6, "gold", "{}"},
      {"Gold", 1, "not json", 7, "Gold", "not json"},   // metadata is not checked
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.amount);
    // An add that writes replaces label and metadata even when it is given none: the second step
    // turns "Gold Bar" into the item id and the stored metadata into "{}".
    auto qty = add_inventory_item(db_, "p", "gold", s.label, s.amount, s.metadata);
    ASSERT_TRUE(qty.ok()) << qty.error().chain();
    EXPECT_EQ(*qty, s.qty);
    EXPECT_EQ(rows("SELECT qty, label, metadata_json FROM inventory"),
              (Rows{{std::to_string(s.qty), s.label_stored, s.metadata_stored}}));
    EXPECT_EQ(read_inventory_qty(db_, "p", "gold").value(), s.qty);
  }
  // Zero or less on a missing stack writes nothing at all.
  EXPECT_EQ(add_inventory_item(db_, "p", "silver", std::nullopt, 0, "{}").value(), 0);
  // The one row is the gold stack, so the silver call returned 0 without creating an empty stack.
  EXPECT_EQ(one("SELECT COUNT(*) FROM inventory"), "1");
  EXPECT_FALSE(db_.in_transaction());
}

TEST_F(ScriptData, InventoryAddFailuresKeepTheOldStack) {
  add_player("p");
  // One below the maximum, so adding 1 would still fit and 2 is the smallest amount that
  // overflows. The old updated_at of 5 would expose any write that was kept.
  exec("INSERT INTO inventory VALUES ('p', 'coin', 'Coin', " + std::to_string(kMax - 1) + ", '{}', 5)");
  struct Case { const char* uid; std::int64_t amount; const char* context; int code; } cases[] = {
      // No players row: the foreign key refuses the stack.
      {"nobody", 1, "upserting inventory item", SQLITE_CONSTRAINT_FOREIGNKEY},
      // A sum past the 64-bit range is stored as a real and cannot be read back.
      {"p", 2, "reading updated inventory qty", SQLITE_MISMATCH},
  };
  // The second case fails only after the upsert has run, when the new quantity is read back, so
  // the old stack survives only through a rollback.
  for (const auto& c : cases) {
    auto qty = add_inventory_item(db_, c.uid, "coin", "Changed", c.amount, "{\"x\":1}");
    ASSERT_FALSE(qty.ok()) << c.context;
    EXPECT_EQ(qty.error().display(), c.context);
    EXPECT_EQ(qty.error().code(), c.code) << c.context;
    EXPECT_FALSE(db_.in_transaction());
  }
  EXPECT_EQ(rows("SELECT player_uid, qty, label, metadata_json, updated_at FROM inventory"),
            (Rows{{"p", std::to_string(kMax - 1), "Coin", "{}", "5"}}));
}

TEST_F(ScriptData, InventoryRemoveTakesOnlyWhatIsThere) {
  add_player("p");
  exec("INSERT INTO inventory VALUES ('p', 'ore', 'Ore', 10, '{\"m\":1}', 5)");
  // These steps also share one stack: 10 - 4 = 6, then 6 - 6 empties it. A request for more than
  // is there, such as 11 of 10, takes nothing instead of taking the rest. A null left means that
  // the row no longer exists.
  struct Step { const char* item; std::int64_t amount; bool taken; const char* left; } steps[] = {
      {"ore", 0, false, "10"},
      {"ore", -1, false, "10"},
      {"ore", 11, false, "10"},
      {"missing", 1, false, "10"},
      {"ore", 4, true, "6"},
      {"ore", 6, true, nullptr},  // exactly the rest: the stack is gone
      {"ore", 1, false, nullptr},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.item) + " " + std::to_string(s.amount));
    auto taken = remove_inventory_item(db_, "p", s.item, s.amount);
    ASSERT_TRUE(taken.ok()) << taken.error().chain();
    EXPECT_EQ(*taken, s.taken);
    EXPECT_FALSE(db_.in_transaction());
    // one() tells a deleted row from a row with quantity 0, and only the deleted one matches a
    // null left.
    auto left = one("SELECT qty FROM inventory WHERE item_id = 'ore'");
    EXPECT_EQ(left, s.left ? std::optional<std::string>(s.left) : std::nullopt);
  }
  // A partial removal kept label and metadata and set the time.
  exec("INSERT INTO inventory VALUES ('p', 'gem', 'Gem', 3, '{\"m\":2}', 5)");
  ASSERT_TRUE(remove_inventory_item(db_, "p", "gem", 1).value());
  // The time is compared inside SQL and comes back as "1" for true. Five seconds of slack allow
  // for a slow run, while the inserted value of 5 would still be far too old.
  EXPECT_EQ(rows("SELECT qty, label, metadata_json, updated_at >= " + std::to_string(unix_seconds_now() - 5) +
                 " FROM inventory"),
            (Rows{{"2", "Gem", "{\"m\":2}", "1"}}));
}

TEST_F(ScriptData, InventoryListIsSortedByteWiseWithoutEmptyStacks) {
  add_player("p");
  add_player("q");
  // Upper case sorts before lower case by bytes, so "Z" precedes "b". The stacks with 0 and -1 are
  // left out, and so is the item of "q".
  exec("INSERT INTO inventory VALUES ('p', 'b', 'B', 2, '[1]', 20), ('p', 'Z', 'Zed', 1, '{}', 10),"
       "('p', 'a', 'A', 0, '{}', 0), ('p', 'c', 'C', -1, '{}', 0), ('q', 'a', 'A', 9, '{}', 0)");
  auto items = list_inventory(db_, "p");
  ASSERT_TRUE(items.ok()) << items.error().chain();
  EXPECT_EQ(*items, (std::vector<InventoryItem>{{"p", "Z", "Zed", 1, "{}", 10}, {"p", "b", "B", 2, "[1]", 20}}));
  EXPECT_TRUE(list_inventory(db_, "nobody").value().empty());
}

TEST_F(ScriptData, GivenVehiclesAreNumberedAndListed) {
  add_player("owner");
  add_player("other");
  // Plates and garages are optional, and a blank text counts as none. The numbering runs across
  // owners: the third vehicle belongs to "other" and still gets TVK00003.
  struct Give {
    const char* owner;
    std::optional<std::string_view> plate, garage;
    const char* plate_stored;
    const char* garage_stored;
  } gives[] = {
      {"owner", std::nullopt, std::nullopt, "TVK00001", "main"},
      {"owner", "  ab c ", "  Downtown ", "ab c", "Downtown"},
      {"other", "   ", "  ", "TVK00003", "main"},
      // Eight characters, not bytes.
      {"owner", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9X",
       std::nullopt, "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9", "main"},
      {"owner", "ABCDEFGHIJK", "g", "ABCDEFGH", "g"},
  };
  std::vector<OwnedVehicle> given;
  int sequence = 0;
  for (const auto& g : gives) {
    ++sequence;
    // The largest 32-bit hash has to come back as 4294967295; passing through a signed 32-bit type
    // would make it -1.
    auto v = give_owned_vehicle(db_, g.owner, 0xFFFFFFFFu, g.plate, g.garage);
    ASSERT_TRUE(v.ok()) << v.error().chain();
    // The hex part depends on the clock and can only be matched by its shape, but the number at
    // the end must be the running sequence.
    EXPECT_TRUE(std::regex_match(v->veh_uid, std::regex("veh_[0-9a-f]{8}_" + std::to_string(sequence))))
        << v->veh_uid;
    EXPECT_EQ(v->plate, g.plate_stored);
    EXPECT_EQ(v->garage_name, g.garage_stored);
    EXPECT_EQ(v->owner_uid, g.owner);
    EXPECT_EQ(v->model_hash, 4294967295);
    EXPECT_TRUE(v->stored);
    EXPECT_EQ(v->primary_rgb, 0);
    EXPECT_EQ(v->mods_json, "{}");
    EXPECT_EQ(v->pos_x, 0.0);
    // Wrapping the literal in std::string compares the text; two char pointers would compare
    // addresses.
    if (g.owner == std::string("owner")) given.push_back(*v);
  }
  // Creation order is not necessarily uid order: the uid starts with the low 32 bits of a
  // nanosecond time, which wrap about every 4.3 seconds. Sorting by uid gives the order that the
  // listing is expected to have.
  std::sort(given.begin(), given.end(),
            [](const OwnedVehicle& a, const OwnedVehicle& b) { return a.veh_uid < b.veh_uid; });
  auto listed = list_owned_vehicles(db_, "owner");
  ASSERT_TRUE(listed.ok()) << listed.error().chain();
  EXPECT_EQ(*listed, given);
  EXPECT_TRUE(list_owned_vehicles(db_, "nobody").value().empty());

  // An owner without a players row gets nothing.
  auto orphan = give_owned_vehicle(db_, "nobody", 1, std::nullopt, std::nullopt);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().display(), "inserting owned vehicle");
  EXPECT_EQ(orphan.error().code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  // All five vehicles from the table are counted, and the refused one is not.
  EXPECT_EQ(count_vehicles(db_).value(), 5);
}

TEST_F(ScriptData, VehicleIdentityParts) {
  using namespace std::chrono;
  // Converts to the clock's own tick, which a time_point needs and which may be coarser than a
  // nanosecond on some platforms.
  const auto at = [](std::int64_t ns) { return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns))); };
  // Only the low eight hex digits of the time are kept, so 0x1234567890ABCDEF gives 90abcdef.
  // Small remainders are padded with zeros, as 0x100000005 shows with 00000005.
  EXPECT_EQ(make_vehicle_uid(at(0x1234567890ABCDEFll), 7), "veh_90abcdef_7");
  EXPECT_EQ(make_vehicle_uid(at(0x100000005ll), 12), "veh_00000005_12");
  EXPECT_EQ(make_vehicle_uid(at(-5000), 1), "veh_00000000_1");  // before 1970
  // The plate takes the last five digits of the sequence, which keeps it at eight characters:
  // 123456 gives 23456 and 100000 gives 00000. Default plates therefore repeat after 100000
  // vehicles and cannot serve as a key.
  struct Plate { std::int64_t sequence; const char* plate; } plates[] = {
      {1, "TVK00001"}, {99999, "TVK99999"}, {100000, "TVK00000"}, {123456, "TVK23456"},
  };
  for (const auto& p : plates) EXPECT_EQ(default_vehicle_plate(p.sequence), p.plate);
}

TEST_F(ScriptData, MoneyWritesGoStraightToTheRow) {
  add_player("p", ", cash, bank", ", 100, 50");
  // Replaces both amounts instead of adding to them: 100 and 50 become 7 and 8. The bank value of
  // 8 then stays in place for all the cases below.
  ASSERT_TRUE(update_player_money(db_, "p", {7, 8}).ok());
  ASSERT_TRUE(update_player_money(db_, "nobody", {1, 1}).ok());  // no row, no error
  EXPECT_EQ(rows("SELECT cash, bank, last_seen > 200 FROM players"), (Rows{{"7", "8", "1"}}));

  // Every case sets its own starting cash, so their order does not matter. For example, -40 + 15 =
  // -25 is raised to 0, so a debt is wiped out and not merely reduced.
  struct Give { std::int64_t stored, amount; PlayerMoney result; } gives[] = {
      {100, 25, {125, 8}},
      {100, -500, {0, 8}},           // never below zero
      {kMax - 1, 10, {kMax, 8}},     // saturates instead of wrapping
      {kMin + 1, -10, {0, 8}},       // saturates low, then raised to zero
      {-40, 15, {0, 8}},
  };
  for (const auto& g : gives) {
    SCOPED_TRACE(g.amount);
    // Resetting last_seen to 0 makes the update of the time visible in each round.
    exec("UPDATE players SET cash = " + std::to_string(g.stored) + ", last_seen = 0");
    auto money = give_player_cash(db_, "p", g.amount);
    ASSERT_TRUE(money.ok()) << money.error().chain();
    EXPECT_EQ(*money, g.result);
    EXPECT_EQ(rows("SELECT cash, bank, last_seen > 0 FROM players"),
              (Rows{{std::to_string(g.result.cash), "8", "1"}}));
    EXPECT_FALSE(db_.in_transaction());
  }
  // Without a row the amount itself comes back, and nothing is created.
  EXPECT_EQ(give_player_cash(db_, "nobody", 30).value(), (PlayerMoney{30, 0}));
  // The floor of zero applies without a row too, so -30 comes back as 0.
  EXPECT_EQ(give_player_cash(db_, "nobody", -30).value(), (PlayerMoney{0, 0}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM players"), "1");
}
