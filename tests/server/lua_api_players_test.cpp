// The players table: lookups, the actions it queues in order, and money.
#include <string>
#include <variant>

#include "tests/server/fixtures/lua_harness.h"

namespace tovrik::testing {
namespace {

using PlayersApi = LuaApiTest;

// Sessions are added as 7, 2, 5, so "2 5 7" cannot come from insertion order. With no sessions,
// all() still returns a table, and next() proves it holds no keys at all, not just that its length
// is 0.
TEST_F(PlayersApi, AllListsEverySessionByAscendingIdAndGetFindsOne) {
  EXPECT_EQ(run("local all = players.all() return type(all), #all, next(all)"), "table, 0, nil");
  add_player(7, "uid-7");
  add_player(2, "uid-2");
  add_player(5, "uid-5");
  EXPECT_EQ(run("local ids = {} for i, p in ipairs(players.all()) do ids[i] = p.id end return table.concat(ids, ' ')"),
            "2 5 7");
  // Past 20 players the order is the same.
  for (std::uint32_t id = 100; id > 70; id -= 1) add_player(id, "uid-" + std::to_string(id));
  // The loop adds ids 100 down to 71, which is 30 players, and with 2, 5 and 7 that makes 33. The
  // chunk returns the first position whose id does not rise, so a failure shows where the order
  // broke.
  EXPECT_EQ(run("local all = players.all() local last = 0 "
                "for i, p in ipairs(all) do if p.id <= last then return 'out of order at ' .. i end last = p.id end "
                "return #all"),
            "33");

  // Session 5 already exists, so the index operator finds it and creates nothing. The reference
  // must not be used after the erase further down.
  PlayerSession& p = state().sessions[5];
  p.x = 1.5f;
  p.heading = 90.0f;
  p.in_vehicle = true;
  p.veh_model = 77;
  // Counting the keys catches an added or dropped field that is not read by name here. 1.5 and
  // 90.0 are exact as floats, so they print without rounding digits.
  EXPECT_EQ(run("local p = players.get(5) local keys = 0 for _ in pairs(p) do keys = keys + 1 end "
                "return keys, p.id, p.uid, p.name, p.x, p.heading, p.in_vehicle, p.veh_model, p.dead"),
            "15, 5, uid-5, name-uid-5, 1.5, 90.0, true, 77, false");
  // A valid id without a session gives nil, not an error. Numeric text is converted and a fraction
  // is cut off, so '5' and 5.9 both find player 5.
  EXPECT_EQ(run("return players.get(0), players.get(6), players.get('5').id, players.get(5.9).id"), "nil, nil, 5, 5");
  // Lookups read the live sessions, so an erased player is gone at the next call.
  state().sessions.erase(5);
  EXPECT_EQ(run("return players.get(5)"), "nil");
  // Ids outside 0..4294967295 and non-numbers are argument errors.
  for (const char* bad : {"-1", "4294967296", "'x'", "{}", "nil"}) {
    // pcall returns false and the message when the call raises. rfind with position 0 can match
    // only at the start, which makes it a prefix test.
    EXPECT_EQ(run(std::string("return pcall(players.get, ") + bad + ")").rfind("false, ", 0), 0u) << bad;
  }
  // The largest 32-bit id passes the range check, so this is an ordinary miss.
  EXPECT_EQ(run("return pcall(players.get, 4294967295)"), "true, nil");
}

// One chunk makes nine calls of mixed kinds, and each result is then checked by its index. No
// player is added first: these actions are queued whether or not the id has a session.
TEST_F(PlayersApi, EffectsAreQueuedInCallOrder) {
  ASSERT_EQ(run("players.notify(3, 'Title', 'Body') "
                "players.chat(4, 'hi') "
                "players.broadcast('all') "
                "players.chat(0, 12) "
                "players.kick(5) "
                "players.kick(6, nil) "
                "players.kick(7, '') "
                "players.ban(8) "
                "players.ban(9, 'cheating')"),
            "");
  const auto actions = take_actions();
  // The checks below index up to 8, so a wrong count has to stop the test here. std::get throws if
  // an action at some index is of another kind.
  ASSERT_EQ(actions.size(), 9u);
  const auto& notify = std::get<Notify>(actions[0]);
  EXPECT_EQ(notify.player_id, 3u);
  EXPECT_EQ(notify.title, "Title");
  EXPECT_EQ(notify.text, "Body");
  // A broadcast is a chat to player 0, so it has the same form as chat(0, ...). The number 12
  // arrives as the text "12".
  struct ChatCase { std::size_t at; std::uint32_t id; const char* text; } chats[] = {
      {1, 4, "hi"}, {2, 0, "all"}, {3, 0, "12"}};
  for (const auto& c : chats) {
    const auto& chat = std::get<Chat>(actions[c.at]);
    EXPECT_EQ(chat.from_server, 1);
    EXPECT_EQ(chat.player_id, c.id);
    EXPECT_EQ(chat.sender_name, "Server");
    EXPECT_EQ(chat.text, c.text);
  }
  // A missing reason and nil both give the default text, while an empty string is kept as an empty
  // reason.
  struct KickCase { std::size_t at; std::uint32_t id; const char* reason; } kicks[] = {
      {4, 5, "Kicked by server"}, {5, 6, "Kicked by server"}, {6, 7, ""}};
  for (const auto& c : kicks) {
    const auto& kick = std::get<KickPlayer>(actions[c.at]);
    EXPECT_EQ(kick.player_id, c.id);
    EXPECT_EQ(kick.reason, c.reason);
  }
  EXPECT_EQ(std::get<BanPlayer>(actions[7]).player_id, 8u);
  EXPECT_EQ(std::get<BanPlayer>(actions[7]).reason, "Banned by server");
  EXPECT_EQ(std::get<BanPlayer>(actions[8]).reason, "cheating");

  // A bad argument raises before anything is queued.
  for (const char* call : {"players.notify(1, 'only title')", "players.chat(1)", "players.broadcast()",
                           "players.kick()", "players.ban(1, {})", "players.notify(1, '\\xFF', 'x')"}) {
    // The doubled backslash leaves \xFF for Lua to read, which makes a byte that is not valid
    // UTF-8, so text arguments are checked for encoding as well as type.
    EXPECT_EQ(run(call).rfind("error: ", 0), 0u) << call;
  }
  EXPECT_TRUE(take_actions().empty());
}

// Teleport does two things: it moves the session if there is one, and it queues the action in
// either case. Ids 0 and 9 have no session here and still produce actions.
TEST_F(PlayersApi, TeleportMovesTheSessionAndQueuesOnlyCoordinatesClientsAccept) {
  add_player(4, "uid-4");
  // Teleport takes no heading, so this value must still be there afterwards.
  state().sessions[4].heading = 45.0f;
  ASSERT_EQ(run("players.teleport(4, 10.5, '-20', 99999.9) players.teleport(0, 1, 2, 3) players.teleport(9, 4, 5, 6)"),
            "");
  EXPECT_EQ(run("local p = players.get(4) return p.x, p.y, p.heading"), "10.5, -20.0, 45.0");
  // 99999.9 has no exact float form; the nearest is 99999.8984375. It is therefore compared as a
  // float in the session and not as text printed by Lua.
  EXPECT_FLOAT_EQ(state().sessions[4].z, 99999.9f);
  const auto actions = take_actions();
  ASSERT_EQ(actions.size(), 3u);
  const auto& first = std::get<TeleportPlayer>(actions[0]);
  EXPECT_EQ(first.player_id, 4u);
  EXPECT_EQ(first.x, 10.5f);
  EXPECT_EQ(first.y, -20.0f);
  EXPECT_EQ(std::get<TeleportPlayer>(actions[1]).player_id, 0u);
  EXPECT_EQ(std::get<TeleportPlayer>(actions[2]).player_id, 9u);

  // The limit itself is refused, and the check applies to the value as a float. 1e39 is finite in
  // Lua but overflows a float to infinity. Floats near 100000 are 1/128 apart, so 99999.999 rounds
  // up to 100000 and is refused, while 99999.9 above passes.
  for (const char* point : {"0/0, 0, 0", "0, math.huge, 0", "0, 0, 1e39", "100000, 0, 0", "0, -100000, 0",
                            "0, 0, 99999.999"}) {
    // The two escapes are the UTF-8 bytes of the plus-minus sign. The literal is split after them
    // because a hex escape would otherwise take in the digits of 100000.
    EXPECT_EQ(run(std::string("players.teleport(4, ") + point + ")"),
              "error: teleport coordinates must be finite and within \xC2\xB1" "100000")
        << point;
  }
  EXPECT_EQ(run("players.teleport(4, 1, 2)").rfind("error: ", 0), 0u);
  EXPECT_TRUE(take_actions().empty());
  // A refused call leaves the session where it was. Had the call with the missing z been half
  // applied, x would now be 1.
  EXPECT_EQ(state().sessions[4].x, 10.5f);
}

using MoneyApi = LuaApiTest;

// A set must reach three places with the same clamped values: the session, the database row and
// the queued action. The loop checks all three after each call.
TEST_F(MoneyApi, GetAndSetWorkOnTheSessionAndWriteTheRow) {
  add_player(1, "uid-1", 100, 50);
  EXPECT_EQ(run("return players.get_money(1)"), "100, 50");
  // Without a session, reading gives zeros and setting returns false. Neither is an error, and
  // nothing is queued.
  EXPECT_EQ(run("return players.get_money(2)"), "0, 0");
  EXPECT_EQ(run("return players.set_money(2, 5, 5)"), "false");
  EXPECT_TRUE(take_actions().empty());

  // The cases build on each other. The first keeps the bank of 50 from setup, and the second still
  // finds that 50 because nil also means no change. The last turns '12' into 12 and cuts 7.9 to 7.
  struct Case { const char* args; const char* money; } cases[] = {
      {"1, 70", "70, 50"},      // bank kept
      {"1, -3, nil", "0, 50"},  // cash raised to 0
      {"1, 9, -5", "9, 0"},     // bank raised to 0
      {"1, '12', 7.9", "12, 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Clearing last_seen before each call lets the check below prove that this call wrote it
    // again.
    exec("UPDATE players SET last_seen = 0");
    ASSERT_EQ(run(std::string("return players.set_money(") + c.args + ")"), "true");
    EXPECT_EQ(run("return players.get_money(1)"), c.money);
    // The query joins the columns in the same "cash, bank" form that run() gives for two results,
    // so one expected text serves both.
    const std::string row = *one("SELECT cash || ', ' || bank FROM players WHERE player_uid = 'uid-1'");
    EXPECT_EQ(row, c.money);
    EXPECT_NE(one("SELECT last_seen FROM players WHERE player_uid = 'uid-1'"), "0");
    const auto actions = take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto& update = std::get<SetMoney>(actions[0]);
    EXPECT_EQ(update.player_id, 1u);
    EXPECT_EQ(std::to_string(update.cash) + ", " + std::to_string(update.bank), c.money);
  }
  EXPECT_EQ(run("local p = players.get(1) return p.cash, p.bank"), "12, 7");
  // The cash amount is required, and text that is not a number is an argument error, not a zero.
  EXPECT_EQ(run("return pcall(players.set_money, 1)").rfind("false, ", 0), 0u);
  EXPECT_EQ(run("return pcall(players.set_money, 1, 'lots')").rfind("false, ", 0), 0u);
}

// Giving money reads the stored row, adds the amount, limits the sum to 0 up to the 64-bit
// maximum, then writes the row and the session. The bank is passed through unchanged.
TEST_F(MoneyApi, GiveAddsToTheStoredCashWithSaturationAndClamping) {
  add_player(1, "uid-1", 100, 50);
  // The session differs from the row (a change not yet saved): the row is the base.
  state().sessions[1].cash = 999;
  // Each result is the base of the next case. 100 + 25 = 125, where the session's 999 would have
  // given 1024. 125 - 1000 stops at 0. Adding 1 to the maximum stays there instead of wrapping.
  // The maximum plus math.mininteger is -1, which is raised to 0, and 0 + 7 = 7.
  struct Case { const char* amount; const char* result; } cases[] = {
      {"25", "125, 50"},
      {"-1000", "0, 50"},
      {"math.maxinteger", "9223372036854775807, 50"},
      {"1", "9223372036854775807, 50"},
      {"math.mininteger", "0, 50"},
      {"'7'", "7, 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(run(std::string("return players.give_money(1, ") + c.amount + ")"), c.result);
    // The session takes over the result computed from the row, so its unsaved 999 is lost after
    // the first case.
    EXPECT_EQ(run("return players.get_money(1)"), c.result);
    EXPECT_EQ(*one("SELECT cash || ', ' || bank FROM players WHERE player_uid = 'uid-1'"), c.result);
    const auto actions = take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto& update = std::get<SetMoney>(actions[0]);
    EXPECT_EQ(std::to_string(update.cash) + ", " + std::to_string(update.bank), c.result);
  }
  EXPECT_EQ(run("return players.give_money(2, 10)"), "0, 0");
  EXPECT_TRUE(take_actions().empty());

  // A session without a row: the amount (at least 0) and bank 0, and no row appears.
  add_player(3, "uid-none", 40, 40, false);
  // The session's own 40 and 40 are ignored: with no row to read, the base is 0, so the result is
  // 15 and the bank drops to 0.
  EXPECT_EQ(run("return players.give_money(3, 15)"), "15, 0");
  EXPECT_EQ(run("return players.get_money(3)"), "15, 0");
  // True here means that the session was found, not that a row was written.
  EXPECT_EQ(run("return players.set_money(3, 1, 2)"), "true");
  EXPECT_EQ(one("SELECT count(*) FROM players WHERE player_uid = 'uid-none'"), "0");
  // One action comes from the give and one from the set; reading money queues none.
  EXPECT_EQ(take_actions().size(), 2u);
}

TEST_F(MoneyApi, DatabaseFailuresRaiseTheStepTextAndQueueNothing) {
  add_player(1, "uid-1", 100, 50);
  // A trigger makes every write of players fail.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON players BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The error text names the step that failed and leaves out SQLite's own "refused".
  EXPECT_EQ(run("return players.set_money(1, 5, 6)"), "error: updating player money");
  EXPECT_EQ(run("return players.get_money(1)"), "5, 6");  // the session keeps the change
  // Reading the row still works, so the write is the step that fails. Unlike set_money, give_money
  // changes the session only after the write, so 5 and 6 stay as they were; the row's 100 would
  // have made it 101.
  EXPECT_EQ(run("return players.give_money(1, 1)"), "error: updating player cash");
  EXPECT_EQ(run("return players.get_money(1)"), "5, 6");
  exec("DROP TRIGGER refuse");
  // Without the cash column the first step of give_money, its read, now fails.
  exec("ALTER TABLE players RENAME COLUMN cash TO cash_gone");
  EXPECT_EQ(run("return players.give_money(1, 1)"), "error: reading player money");
  EXPECT_TRUE(take_actions().empty());
  // SQLite reports autocommit as 0 while a transaction is open, so this proves that the failed
  // calls left none behind.
  EXPECT_FALSE(sqlite3_get_autocommit(raw_db()) == 0);
}

}  // namespace
}  // namespace tovrik::testing
