// The inventory table on a real database file.
#include <string>

#include "tests/server/fixtures/lua_harness.h"

namespace tovrik::testing {
namespace {

class InventoryApi : public LuaApiTest {
 protected:
  void SetUp() override {
    LuaApiTest::SetUp();
    // Both players are needed because an inventory row must belong to a known player; '12' serves
    // the case where a script passes the UID as a number.
    exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen) VALUES ('u1', 'one', 1, 1), "
         "('12', 'twelve', 1, 1)");
  }
  // Joins the stored columns into one text such as "Apple|5|{}", or gives "none" when there is no
  // row. The item id goes into the SQL unescaped, so it must not contain a quote.
  std::string stack(const std::string& item) {
    return one("SELECT label || '|' || qty || '|' || metadata_json FROM inventory WHERE player_uid = 'u1' AND "
               "item_id = '" + item + "'")
        .value_or("none");
  }
};

TEST_F(InventoryApi, AddAndRemoveKeepQuantitiesAndCount) {
  // add returns the new total, not the amount added: 3, then 3 + 2 = 5.
  EXPECT_EQ(run("return inventory.add('u1', 'apple', 'Apple', 3), inventory.add('u1', 'apple', 'Apple', 2)"), "3, 5");
  EXPECT_EQ(run("return inventory.count('u1', 'apple'), inventory.count('u1', 'pear'), inventory.count('u2', 'apple')"),
            "5, 0, 0");
  // Amounts of 0 or less change nothing.
  EXPECT_EQ(run("return inventory.add('u1', 'apple', 'X', 0), inventory.add('u1', 'apple', 'X', -4), "
                "inventory.add('u1', 'pear', nil, 0), inventory.remove('u1', 'apple', 0), inventory.remove('u1', 'apple', -1)"),
            "5, 5, 0, false, false");
  // The label is still Apple, so a call with a zero or negative amount did not store its 'X'
  // either.
  EXPECT_EQ(stack("apple"), "Apple|5|{}");
  EXPECT_EQ(stack("pear"), "none");

  // Plants a known time and metadata, so the checks below can tell whether remove touched them.
  exec("UPDATE inventory SET updated_at = 1, metadata_json = '{\"m\":1}'");
  // Asking for 6 of 5 is refused whole; there is no partial removal.
  EXPECT_EQ(run("return inventory.remove('u1', 'apple', 6), inventory.remove('u1', 'pear', 1)"), "false, false");
  EXPECT_EQ(stack("apple"), "Apple|5|{\"m\":1}");
  EXPECT_EQ(run("return inventory.remove('u1', 'apple', 2.7)"), "true");  // 2, cut toward zero
  EXPECT_EQ(stack("apple"), "Apple|3|{\"m\":1}");
  // A successful removal replaces the planted time but keeps label and metadata.
  EXPECT_NE(one("SELECT updated_at FROM inventory WHERE item_id = 'apple'"), "1");
  // The numeric string '3' is taken as 3, and reaching 3 - 3 = 0 deletes the row instead of
  // leaving an empty stack.
  EXPECT_EQ(run("return inventory.remove('u1', 'apple', '3'), inventory.count('u1', 'apple')"), "true, 0");
  EXPECT_EQ(stack("apple"), "none");

  // A number names the UID of its decimal text.
  EXPECT_EQ(run("return inventory.add(12, 'coin', nil, 1), inventory.count('12', 'coin')"), "1, 1");
}

TEST_F(InventoryApi, LabelsAndMetadataAreStoredByTheirRules) {
  // The cases build on each other: each adds 1 to the same stack, so the expected quantity runs
  // from 1 to 10 and their order matters. Labels are trimmed, and a blank or absent one falls back
  // to the item id. Metadata text is trimmed and stored without having to be JSON, blank text
  // becomes {}, and tables are encoded.
  struct Case { const char* args; const char* stored; } cases[] = {
      {"nil, 1", "gem|1|{}"},
      {"'  Red Gem  ', 1", "Red Gem|2|{}"},
      {"'   ', 1", "gem|3|{}"},
      {"'Gem', 1, {a = 1}", "Gem|4|{\"a\":1}"},
      {"'Gem', 1, '  not json  '", "Gem|5|not json"},
      {"'Gem', 1, '   '", "Gem|6|{}"},
      {"'Gem', 1, {1, 2.0, true}", "Gem|7|[1,2.0,true]"},
      {"'Gem', 1, 42", "Gem|8|42"},
      {"'Gem', 1, '{\"b\": [1]}'", "Gem|9|{\"b\": [1]}"},
      {"nil, 1", "gem|10|{}"},  // an existing stack loses label and metadata it is not given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // type() reduces the result to "number", so a raised error fails here with its text.
    ASSERT_EQ(run(std::string("return type(inventory.add('u1', 'gem', ") + c.args + "))"), "number");
    EXPECT_EQ(stack("gem"), c.stored);
  }
  // Refused metadata and arguments write nothing.
  for (const char* call : {"inventory.add('u1', 'gem', 'Gem', 1, print)",
                           "inventory.add('u1', 'gem', 'Gem', 1, {[3] = 1})",
                           "inventory.add('u1', 'gem', 'Gem', 1, '\\xFF')",
                           "inventory.add('u1', 'gem', 5)",  // the 5 is the label: the amount is missing
                           "inventory.add('u1', 'gem', 'Gem', 'many')",
                           "inventory.add('u1', 'gem', 'Gem', 1e19)",
                           "inventory.add('u1', {}, 'Gem', 1)",
                           "inventory.remove('u1', 'gem')", "inventory.count('u1')"}) {
    EXPECT_EQ(run(call).rfind("error: ", 0), 0u) << call;
  }
  // Still exactly what the last accepted case left, so arguments are checked before anything is
  // written.
  EXPECT_EQ(stack("gem"), "gem|10|{}");
}

TEST_F(InventoryApi, ListReturnsPositiveStacksInByteOrderWithDecodedMetadata) {
  EXPECT_EQ(run("local l = inventory.list('u1') return type(l), #l"), "table, 0");
  ASSERT_EQ(run("inventory.add('u1', 'b', 'Bee', 2, {n = 1, list = {}}) inventory.add('u1', 'a', nil, 1, 'plain text') "
                "inventory.add('u1', 'Z', nil, 4) inventory.add('u1', 'c', nil, 9)"),
            "");
  // These rows are forced through SQL because the script functions would not leave them: add
  // ignores amounts below 1 and remove deletes at 0.
  exec("UPDATE inventory SET qty = 0 WHERE item_id = 'c'");
  exec("INSERT INTO inventory (player_uid, item_id, label, qty, updated_at) VALUES ('u1', 'd', 'D', -3, 5)");
  // Byte order puts Z (0x5A) before a (0x61); c with 0 and d with -3 are left out.
  EXPECT_EQ(run("local ids = {} for i, it in ipairs(inventory.list('u1')) do ids[i] = it.item_id end "
                "return table.concat(ids, ' ')"),
            "Z a b");
  // Entry 3 is b. Counting the keys makes the test fail when a field is added, not only when one
  // goes missing.
  EXPECT_EQ(run("local it = inventory.list('u1')[3] local keys = 0 for _ in pairs(it) do keys = keys + 1 end "
                "return keys, it.item_id, it.label, it.qty, it.metadata.n, type(it.metadata.list), "
                "math.type(it.updated_at), it.updated_at > 0"),
            "5, b, Bee, 2, 1, table, integer, true");
  // Z was added without metadata, so it decodes to an empty table and n is nil; text that is not
  // JSON is handed over as the string itself.
  EXPECT_EQ(run("local l = inventory.list('u1') return l[1].metadata.n, l[1].label, l[2].metadata"),
            "nil, Z, plain text");
  EXPECT_EQ(run("return #inventory.list('nobody')"), "0");
}

TEST_F(InventoryApi, DatabaseFailuresRaiseTheStepTextAndKeepTheStack) {
  // 'stranger' has no players row, so the insert breaks the foreign key. The script sees only the
  // name of the step, not SQLite's own message.
  EXPECT_EQ(run("return inventory.add('stranger', 'gem', nil, 1)"), "error: upserting inventory item");
  EXPECT_EQ(one("SELECT count(*) FROM inventory"), "0");

  // A sum past the 64-bit range is stored by SQLite as a real, which does not
  // read back as an integer: the call fails and the stack keeps its quantity.
  EXPECT_EQ(run("return inventory.add('u1', 'gem', nil, math.maxinteger - 1)"), "9223372036854775806");
  // 9223372036854775806 + 5 passes the integer maximum by 4. The label 'New' must not stick
  // either, which shows that the whole upsert is undone.
  EXPECT_EQ(run("return inventory.add('u1', 'gem', 'New', 5)"), "error: reading updated inventory qty");
  EXPECT_EQ(stack("gem"), "gem|9223372036854775806|{}");
  // Autocommit is 1 only when no transaction is open, so the failed call cleaned up after itself.
  EXPECT_EQ(sqlite3_get_autocommit(raw_db()), 1);
  EXPECT_EQ(run("return inventory.count('u1', 'gem')"), "9223372036854775806");

  // The two triggers block one statement each, which tells the paths of remove apart: taking 1
  // leaves a rest and runs the UPDATE, taking everything runs the DELETE.
  exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON inventory BEGIN SELECT RAISE(ABORT, 'no'); END");
  exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON inventory BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(run("return inventory.remove('u1', 'gem', 1)"), "error: decrementing inventory qty");
  EXPECT_EQ(run("return inventory.remove('u1', 'gem', math.maxinteger - 1)"), "error: deleting depleted inventory item");
  EXPECT_EQ(stack("gem"), "gem|9223372036854775806|{}");
  exec("DROP TABLE inventory");
  // With the table gone, each call fails at its first statement. An add of 0 reports the count's
  // text, since it only reads the current quantity.
  const char* calls[][2] = {
      {"inventory.count('u1', 'gem')", "error: querying inventory_count"},
      {"inventory.add('u1', 'gem', nil, 0)", "error: querying inventory_count"},
      {"inventory.add('u1', 'gem', nil, 1)", "error: upserting inventory item"},
      {"inventory.remove('u1', 'gem', 1)", "error: reading inventory qty for removal"},
      {"inventory.list('u1')", "error: preparing inventory_list"},
  };
  for (const auto& c : calls) EXPECT_EQ(run(std::string("return ") + c[0]), c[1]) << c[0];
  EXPECT_EQ(sqlite3_get_autocommit(raw_db()), 1);
}

}  // namespace
}  // namespace tovrik::testing
