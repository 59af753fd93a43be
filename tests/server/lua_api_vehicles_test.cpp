// The vehicles table: model parsing, owned vehicles on a real database file,
// and the spawns it queues.
#include <cmath>
#include <string>
#include <variant>

#include "server/lua/api/base.h"
#include "server/lua/api/vehicles.h"
#include "tests/server/fixtures/lua_harness.h"

namespace tovrik::testing {
namespace {

using VehiclesApi = LuaApiTest;

// The parser is called directly on a stack value. A positive number is the hash itself. Text is
// first trimmed and read as decimal or hex, and if that gives no nonzero 32-bit value, the text is
// hashed as a model name.
TEST_F(VehiclesApi, ModelsAreParsedFromNumbersAndTexts) {
  const std::uint32_t name_hash = lua::joaat_hash("adder");
  // A Lua expression and the hash it names (0 = invalid).
  struct Case { const char* value; std::uint32_t hash; } cases[] = {
      {"31", 31},
      {"'0x1F'", 31},
      {"'0X1f'", 31},
      {"'0x+1F'", 31},
      {"'  0xFFFFFFFF '", 4294967295u},
      {"'+42'", 42},
      {"'  42\\t'", 42},
      {"4294967297", 1},
      {"4294967296", 0},  // its low 32 bits
      {"12.9", 12},
      {"0.5", 0},
      {"1e300", 4294967295u},
      {"'adder'", name_hash},
      {"'ADDER'", name_hash},
      {"'  Adder  '", name_hash},
      {"'0'", lua::joaat_hash("0")},
      {"'0x0'", lua::joaat_hash("0x0")},
      {"'-42'", lua::joaat_hash("-42")},
      {"'99999999999'", lua::joaat_hash("99999999999")},
      {"'0x100000000'", lua::joaat_hash("0x100000000")},
      {"'0xZZ'", lua::joaat_hash("0xZZ")},
      {"'++42'", lua::joaat_hash("++42")},
  };
  // Integers and floats outside 32 bits differ: 4294967297 is 2^32 + 1 and wraps to 1, while 1e300
  // is held at 4294967295. Text does neither, so '99999999999' is hashed as a name. The same
  // happens to '0' and '-42', though the numbers 0 and -42 are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(luaL_dostring(L(), (std::string("return ") + c.value).c_str()), LUA_OK);
    const auto hash = lua::parse_vehicle_model(L(), -1);
    // Each chunk leaves one value on the stack. Popping it keeps the stack level from one case to
    // the next.
    lua_pop(L(), 1);
    // A hash of 0 still counts as a value here, as for 0.5 and 4294967296. The spawn test below
    // shows such a model being refused later.
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(*hash, c.hash);
  }
  // The sign is tested before the fraction is cut off: -0.5 is refused while 0.5 passes as 0.
  // Blank text, invalid UTF-8 and types other than number and string also give no value.
  for (const char* value : {"0", "-5", "0.0", "-0.5", "0/0", "-math.huge", "''", "'   '", "nil", "true", "{}",
                            "print", "'\\xFF'"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(luaL_dostring(L(), (std::string("return ") + value).c_str()), LUA_OK);
    EXPECT_FALSE(lua::parse_vehicle_model(L(), -1).has_value());
    lua_pop(L(), 1);
  }
  // The cases above compare joaat_hash with itself. This fixed number pins the hash function, so a
  // change to it cannot go unnoticed.
  EXPECT_EQ(lua::parse_vehicle_model_text("abc"), 3977453403u);
}

TEST_F(VehiclesApi, GiveNumbersVehiclesAndListReturnsThemAsStored) {
  // The owners need rows in players first, because a vehicle for an unknown owner is not inserted.
  exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen) VALUES ('u1', 'one', 1, 1), "
       "('u2', 'two', 1, 1)");
  EXPECT_EQ(run("local l = vehicles.list('u1') return type(l), #l"), "table, 0");
  // The first vehicle shows the defaults. The uid is veh_, eight hex digits and the vehicle's
  // number, and the plate carries the same number padded to five digits. mods_json is not handed
  // to Lua, although the row stores it.
  EXPECT_EQ(run("local v = vehicles.give('u1', 'adder') "
                "return v.veh_uid:match('^veh_%x%x%x%x%x%x%x%x_1$') ~= nil, v.owner_uid, v.model_hash, v.plate, "
                "v.primary_rgb, v.secondary_rgb, v.stored, v.garage_name, v.pos_x, v.pos_y, v.pos_z, v.mods_json"),
            "true, u1, " + std::to_string(lua::joaat_hash("adder")) + ", TVK00001, 0, 0, true, main, 0.0, 0.0, 0.0, nil");
  // Numbers run across owners, so u2's first vehicle is number 2. A custom plate uses up a number
  // too, which is why the blank plate in the third case becomes TVK00004. Plates are trimmed, then
  // cut to eight characters, not bytes: the accented case keeps eight letters of two bytes each.
  struct Case { const char* args; const char* plate_and_garage; } cases[] = {
      {"'u2', 31", "TVK00002|main"},
      {"'u1', 31, '  abcdefghijk  ', '  North Lot '", "abcdefgh|North Lot"},
      {"'u1', 31, '   ', '   '", "TVK00004|main"},
      {"'u1', 31, '\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9', nil", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|main"},
      {"'u1', '0x1F', 'Mixed Cs'", "Mixed Cs|main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(std::string("local v = vehicles.give(") + c.args + ") return v.plate .. '|' .. v.garage_name"),
              c.plate_and_garage);
  }
  // The prefix and the hex digits take 12 characters, so position 13 is the underscore before the
  // number.
  EXPECT_EQ(one("SELECT group_concat(substr(veh_uid, 13), ' ') FROM (SELECT veh_uid FROM vehicles ORDER BY rowid)"),
            "_1 _2 _3 _4 _5 _6");
  // The text is three columns run together: '{}', then 1 for stored, then 0.0.
  EXPECT_EQ(one("SELECT mods_json || stored || pos_x FROM vehicles WHERE plate = 'TVK00001'"), "{}10.0");

  // Every listed entry has the eleven keys and equals what give returned.
  EXPECT_EQ(run("local given = vehicles.give('u2', 'banshee', 'B1', 'g') local list = vehicles.list('u2') "
                "if #list ~= 2 then return 'count ' .. #list end "
                "local match for _, v in ipairs(list) do "
                "  local keys = 0 for _ in pairs(v) do keys = keys + 1 end "
                "  if keys ~= 11 then return 'keys ' .. keys end "
                "  if v.veh_uid == given.veh_uid then match = v end end "
                "for k, value in pairs(given) do if match[k] ~= value then return 'differs at ' .. k end end "
                "return list[1].veh_uid < list[2].veh_uid"),
            "true");
  // u1 owns the first vehicle and four of the five cases; the other went to u2. An unknown owner
  // gives an empty list, not an error.
  EXPECT_EQ(run("return #vehicles.list('u1'), #vehicles.list('nobody')"), "5, 0");
}

// The three kinds of refusal have different texts: a bad model, a failed insert and a bad
// argument. After all of them the table must still be empty.
TEST_F(VehiclesApi, GiveRefusesBadModelsAndReportsFailedInserts) {
  exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen) VALUES ('u1', 'one', 1, 1)");
  for (const char* model : {"0", "-1", "''", "nil", "{}"}) {
    EXPECT_EQ(run(std::string("vehicles.give('u1', ") + model + ")"), "error: invalid vehicle model_hash") << model;
  }
  EXPECT_EQ(run("vehicles.give('u1')"), "error: invalid vehicle model_hash");
  // The model is valid here, but the owner has no row in players, so the database refuses the
  // insert.
  EXPECT_EQ(run("vehicles.give('stranger', 'adder')"), "error: inserting owned vehicle");
  EXPECT_EQ(run("vehicles.give('u1', 'adder', {})").rfind("error: ", 0), 0u);
  EXPECT_EQ(one("SELECT count(*) FROM vehicles"), "0");
  exec("DROP TABLE vehicles");
  // A failed count only numbers the vehicle; the insert then fails on its own.
  EXPECT_EQ(run("vehicles.give('u1', 'adder')"), "error: inserting owned vehicle");
  // With the table gone, listing fails while its statement is prepared, before any row is read.
  EXPECT_EQ(run("vehicles.list('u1')"), "error: preparing vehicles_list");
}

// The default point lies 3.5 units ahead of the player. Heading 0 faces up the y axis, so y goes
// from 200 to 203.5; heading 90 faces down the x axis, so x goes from 100 to 96.5.
TEST_F(VehiclesApi, SpawnQueuesAPointInFrontOfThePlayer) {
  PlayerSession& p = add_player(3, "u3");
  p.x = 100.0f;
  p.y = 200.0f;
  p.z = 30.0f;
  struct Case { float heading; const char* args; float x, y, z, h; } cases[] = {
      {0.0f, "3, 'adder'", 100.0f, 203.5f, 30.0f, 0.0f},
      {90.0f, "3, 'adder'", 96.5f, 200.0f, 30.0f, 90.0f},
      {90.0f, "3, 'adder', nil, nil, nil, 0", 96.5f, 200.0f, 30.0f, 0.0f},  // x, y follow the player's heading
      {0.0f, "3, 'adder', 1, '2', nil", 1.0f, 2.0f, 30.0f, 0.0f},
      {0.0f, "9, 'adder'", 0.0f, 0.0f, 0.0f, 0.0f},  // no such session
      {0.0f, "0, 'adder', nil, nil, 5, 180", 0.0f, 0.0f, 5.0f, 180.0f},
  };
  // Each missing or nil argument falls back by itself. In the fourth case x and y are given, z
  // stays at the player's 30 and the heading at the player's 0. Without a session every fallback
  // is 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    p.heading = c.heading;
    ASSERT_EQ(run(std::string("return vehicles.spawn(") + c.args + ")"), "true");
    const auto actions = take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto& spawn = std::get<Spawn>(actions[0]);
    EXPECT_EQ(spawn.model_hash, lua::joaat_hash("adder"));
    // The offset is computed from an angle, so results such as 96.5 may be slightly off and need a
    // tolerance.
    EXPECT_NEAR(spawn.x, c.x, 1e-3);
    EXPECT_NEAR(spawn.y, c.y, 1e-3);
    EXPECT_NEAR(spawn.z, c.z, 1e-3);
    EXPECT_NEAR(spawn.heading, c.h, 1e-3);
  }
  // The fraction is cut off before the id is used, which leaves the largest 32-bit id. It has no
  // session, and the spawn is still queued.
  ASSERT_EQ(run("return vehicles.spawn(4294967295.5, 7)"), "true");
  const auto last = take_actions();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(std::get<Spawn>(last[0]).player_id, 4294967295u);

  // Values that are not finite are reported before the range is looked at. 1e39 overflows a float,
  // so it gets the finite message and not the range one.
  const char* refused[][2] = {
      {"3, 0", "invalid vehicle model_hash"},
      {"3, 4294967296", "invalid vehicle model_hash"},  // a hash of 0
      {"3, 0.5", "invalid vehicle model_hash"},
      {"3, nil", "invalid vehicle model_hash"},
      {"3, 'adder', math.huge", "vehicle spawn coordinates and heading must be finite"},
      {"3, 'adder', nil, 1e39", "vehicle spawn coordinates and heading must be finite"},
      {"3, 'adder', nil, nil, nil, 0/0", "vehicle spawn coordinates and heading must be finite"},
      {"3, 'adder', 100000", "vehicle spawn coordinates must be within \xC2\xB1" "100000"},
      {"3, 'adder', nil, nil, -100000.5", "vehicle spawn coordinates must be within \xC2\xB1" "100000"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(run(std::string("vehicles.spawn(") + c[0] + ")"), std::string("error: ") + c[1]) << c[0];
  }
  // Far from the origin, the default point can leave the range too.
  p.y = 99998.0f;
  p.heading = 0.0f;
  // The range is checked on the final point: 99998 + 3.5 = 100001.5, although the player is still
  // inside.
  EXPECT_EQ(run("vehicles.spawn(3, 'adder')"), "error: vehicle spawn coordinates must be within \xC2\xB1" "100000");
  EXPECT_EQ(run("vehicles.spawn(-1, 'adder')").rfind("error: ", 0), 0u);
  EXPECT_TRUE(take_actions().empty());
  // Spawning only queues an action; it does not create an owned vehicle.
  EXPECT_EQ(one("SELECT count(*) FROM vehicles"), "0");
}

}  // namespace
}  // namespace tovrik::testing
