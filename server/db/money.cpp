/*
 * Changes the balances in a player's row, either by overwriting both or by adding to cash. The
 * addition reads, computes and writes inside one transaction, so the sum it commits rests on the
 * cash it read.
 */
#include "server/db/money.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tovrik {
namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two numbers overflow only when their signs agree, so the sign of b tells which limit was
  // crossed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

Status update_player_money(Database& db, std::string_view player_uid, PlayerMoney money) {
  auto updated = db.execute("UPDATE players SET cash = ?1, bank = ?2, last_seen = ?3 WHERE player_uid = ?4",
                            {money.cash, money.bank, unix_seconds_now(), player_uid});
  if (!updated) return std::move(updated).error().context("updating player money");
  return {};
}

Result<PlayerMoney> give_player_cash(Database& db, std::string_view player_uid,
                                     std::int64_t amount) {
  const std::int64_t now = unix_seconds_now();
  auto tx = Transaction::begin(db, "starting give_money tx");
  if (!tx) return std::move(tx).error();

  PlayerMoney money;
  auto found = db.query_first_row("SELECT cash, bank FROM players WHERE player_uid = ?1", {player_uid},
                                  [&](ColumnReader& r) {
                                    r.integer(money.cash);
                                    r.integer(money.bank);
                                  });
  if (!found) return std::move(found).error().context("reading player money");
  money.cash = *found ? saturating_add(money.cash, amount) : amount;  // no row: bank stays 0
  // Raises a negative result to zero: 50 in cash with an amount of -80 makes -30, which becomes 0.
  money.cash = std::max<std::int64_t>(money.cash, 0);

  // Runs without a row too, where it matches nothing and the computed cash is only returned.
  auto updated = db.execute("UPDATE players SET cash = ?1, last_seen = ?2 WHERE player_uid = ?3",
                            {money.cash, now, player_uid});
  if (!updated) return std::move(updated).error().context("updating player cash");

  if (auto s = tx->commit("committing give_money tx"); !s) return std::move(s).error();
  return money;
}

}  // namespace tovrik
