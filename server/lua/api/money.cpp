/*
 * Reads and changes the cash and bank of a connected player, found by session id in the server
 * state. Both changing functions make sure an action can be queued before they touch a balance,
 * and end by queueing SetMoney with the new amounts. They differ in which side leads:
 * players_set_money updates the session and then writes the row, while players_give_money lets the
 * database work out the balance and copies it back into the session.
 */
#include "server/lua/api/money.h"

#include <algorithm>
#include <optional>
#include <string>

#include "server/db/money.h"
#include "server/lua/api/frame.h"

namespace tovrik::lua {
namespace {

// Gives two results, cash first and bank second, so a script takes them as two values and not as a
// table.
int push_money(lua_State* L, const PlayerMoney& money) {
  lua_pushinteger(L, money.cash);
  lua_pushinteger(L, money.bank);
  return 2;
}

int players_get_money(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  return api_call_locked<PlayerMoney>(
      L,
      [&](ServerState& s) -> Result<PlayerMoney> {
        auto it = s.sessions.find(id);
        // An unknown id gives a default-built PlayerMoney and no error, so the amounts alone do
        // not tell a script whether the player is connected.
        if (it == s.sessions.end()) return PlayerMoney{};
        return PlayerMoney{it->second.cash, it->second.bank};
      },
      push_money);
}

int players_set_money(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  const lua_Integer cash = arg_truncated_integer(L, 2);
  const std::optional<lua_Integer> bank = opt_truncated_integer(L, 3);
  charge_database_call(L);
  return api_call_locked<bool>(
      L,
      [&](ServerState& s) -> Result<bool> {
        auto it = s.sessions.find(id);
        if (it == s.sessions.end()) return false;
        // Comes before any change, so a refusal leaves both session and row as they were. It is
        // also why the result of queue_action can be ignored further down.
        if (Status room = check_action_room(s); !room) return std::move(room).error();
        PlayerSession& player = it->second;
        // Negative amounts become 0, and a bank that was not given keeps its present value. With
        // 200 in the bank, a cash of -50 and no third argument store 0 and 200.
        const PlayerMoney money{std::max<std::int64_t>(cash, 0),
                                std::max<std::int64_t>(bank.value_or(player.bank), 0)};
        // The session keeps the new balances even when the row write fails:
        // the next save writes them.
        player.cash = money.cash;
        player.bank = money.bank;
        // A failed write returns before SetMoney is queued, so the script gets the error and no
        // action carries the new amounts.
        if (auto written = update_player_money(s.database, player.player_uid, money); !written) {
          return std::move(written).error();
        }
        (void)queue_action(s, SetMoney{id, money.cash, money.bank});
        return true;
      },
      [](lua_State* L, const bool& changed) {
        lua_pushboolean(L, changed);
        return 1;
      });
}

int players_give_money(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  const lua_Integer amount = arg_truncated_integer(L, 2);
  charge_database_call(L);
  return api_call_locked<PlayerMoney>(
      L,
      [&](ServerState& s) -> Result<PlayerMoney> {
        auto it = s.sessions.find(id);
        if (it == s.sessions.end()) return PlayerMoney{};
        if (Status room = check_action_room(s); !room) return std::move(room).error();
        // The uid is copied and the session looked up again after the database call, so nothing
        // here depends on the first iterator staying valid across that call.
        const std::string uid = it->second.player_uid;
        // The stored cash is the base, not the session's.
        auto money = give_player_cash(s.database, uid, amount);
        // On failure the session keeps its old balances. On success both cash and bank are taken
        // from the returned row, which also brings a differing session bank back in line.
        if (!money) return std::move(money).error();
        if (auto again = s.sessions.find(id); again != s.sessions.end()) {
          again->second.cash = money->cash;
          again->second.bank = money->bank;
        }
        (void)queue_action(s, SetMoney{id, money->cash, money->bank});
        return *money;
      },
      push_money);
}

}  // namespace

void add_money_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"get_money", players_get_money},
      {"set_money", players_set_money},
      {"give_money", players_give_money},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
