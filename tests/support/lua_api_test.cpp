// The scripting API tests' fixture helpers that use GoogleTest's checks, kept
// apart from the harness so that programs without GoogleTest can use it.
#include <string>

#include "tests/support/lua_harness.h"

namespace tovrik::testing {

PlayerSession& LuaApiTest::add_player(std::uint32_t id, const std::string& uid, std::int64_t cash,
                                      std::int64_t bank, bool with_row) {
  if (with_row) {
    exec("INSERT INTO players (player_uid, display_name, first_seen, last_seen, cash, bank) VALUES ('" + uid +
         "', 'name-" + uid + "', 100, 200, " + std::to_string(cash) + ", " + std::to_string(bank) + ")");
  }
  PlayerSession s;
  s.id = id;
  s.player_uid = uid;
  s.display_name = "name-" + uid;
  s.role = "player";
  s.cash = cash;
  s.bank = bank;
  s.level = 1;
  return state().sessions[id] = std::move(s);
}

}  // namespace tovrik::testing
