// What the scripting API's calls cost in time and what they are charged in
// instructions: for each call, the real time per call (a database file in
// WAL mode, as a server runs it), the instructions the budget counted per
// call (the loop's own few included), and the nanoseconds per counted
// instruction. The rates in server/lua/api_cost.h are meant to keep the last
// column at about 25 ns or below, where a plain Lua instruction takes a few.
//
//   api_costs
#include <cstdio>
#include <filesystem>
#include <string>

#include "server/db/database.h"
#include "server/state.h"
#include "tests/server/fixtures/lua_harness.h"
#include "tests/support/unit/paths.h"

namespace {

using namespace tovrik;

struct Op {
  const char* name;
  const char* setup;  // run once before
  const char* call;   // the body of the timed loop
  int calls;
};

const Op kOps[] = {
    {"empty loop", "", "local _ = i", 1000000},
    {"joaat 32 B", "s = string.rep('a', 32)", "joaat(s)", 100000},
    {"joaat 200 KB", "s = string.rep('a', 200000)", "joaat(s)", 50},
    {"joaat 200 KB blank", "s = string.rep(' ', 200000)", "joaat(s)", 50},
    {"pcall(error)", "", "pcall(error, 'x')", 100000},
    {"notify 30 MB", "s = string.rep('y', 30 * 1024 * 1024)", "players.notify(999, s, s)", 1000},
    {"notify, queue full", "", "pcall(players.notify, 999, s, s)", 10000},
    {"db.set number", "", "db.set('bench', 'k', i)", 2000},
    {"db.set 1,000 numbers", "t = {} for i = 1, 1000 do t[i] = i end", "db.set('bench', 'k', t)", 500},
    {"db.set 1,000 members", "t = {} for i = 1, 1000 do t['key' .. i] = 'value' .. i end", "db.set('bench', 'k', t)", 200},
    {"db.set 200,000 numbers", "t = {} for i = 1, 200000 do t[i] = i end", "db.set('bench', 'k', t)", 3},
    {"db.get number", "db.set('bench', 'n', 5)", "db.get('bench', 'n')", 2000},
    {"db.get 1,000 numbers", "t = {} for i = 1, 1000 do t[i] = i end db.set('bench', 'a', t)", "db.get('bench', 'a')", 500},
    {"db.get 1,000 members", "t = {} for i = 1, 1000 do t['key' .. i] = 'value' .. i end db.set('bench', 'o', t)",
     "db.get('bench', 'o')", 200},
    {"db.get 200,000 numbers", "t = {} for i = 1, 200000 do t[i] = i end db.set('bench', 'b', t)", "db.get('bench', 'b')", 3},
    {"inventory.add", "", "inventory.add('bench-uid', 'item' .. (i % 50), 'Item', 1, {w = i})", 2000},
    {"inventory.count", "", "inventory.count('bench-uid', 'item1')", 2000},
    {"inventory.list 50 items", "", "inventory.list('bench-uid')", 500},
    {"vehicles.give", "", "vehicles.give('bench-uid', 1234, 'PLATE', 'main')", 500},
    {"vehicles.list 500", "", "vehicles.list('bench-uid')", 50},
    {"players.all 64", "", "players.all()", 1000},
    {"players.give_money", "", "players.give_money(1, 1)", 1000},
    {"commands.list 100", "for i = 1, 100 do commands.register('c' .. i, 'help ' .. i, function() end) end",
     "commands.list()", 1000},
    {"load 1 KB", "src = string.rep('x = 1 ', 170)", "load(src)", 2000},
    {"load 100 KB", "src = string.rep('x = 1 ', 17000)", "load(src)", 20},
};

}  // namespace

int main() {
  const std::filesystem::path dir = tovrik::testing::make_temp_dir("tovrik-api-costs");
  tovrik::testing::LuaHarness h(10'000'000, 512);
  {
    auto db = open_file_database((dir / "bench.db").string());
    if (!db) {
      std::fprintf(stderr, "%s\n", db.error().chain().c_str());
      return 1;
    }
    std::lock_guard lock(h.state()->mutex);
    ServerState& st = h.state()->state;
    st.database = std::move(*db);
    (void)st.database.execute(
        "INSERT INTO players (player_uid, display_name, first_seen, last_seen) VALUES ('bench-uid', 'Bench', 0, 0)");
    for (std::uint32_t id = 1; id <= 64; ++id) {
      PlayerSession p;
      p.id = id;
      p.player_uid = id == 1 ? "bench-uid" : cat("uid-", id);
      p.display_name = cat("Player", id);
      p.role = "player";
      st.sessions.emplace(id, std::move(p));
    }
  }
  std::printf("%-26s %12s %14s %14s\n", "call", "ns per call", "counted/call", "ns/counted");
  for (const Op& op : kOps) {
    if (auto set = h.run(op.setup); !set) {
      std::printf("%-26s setup failed: %s\n", op.name, set.error().display().c_str());
      continue;
    }
    {
      std::lock_guard lock(h.state()->mutex);
      h.state()->state.script_actions.clear();
    }
    const std::string loop = cat("local t0 = os.clock() for i = 1, ", op.calls, " do ", op.call,
                                 " end return os.clock() - t0");
    auto took = h.run(loop);
    const double counted = static_cast<double>(h.runtime().instruction_counter->load()) / op.calls;
    if (!took) {
      std::printf("%-26s failed: %s\n", op.name, took.error().display().c_str());
      continue;
    }
    const double ns = std::stod(*took) * 1e9 / op.calls;
    std::printf("%-26s %12.0f %14.0f %14.1f\n", op.name, ns, counted, counted > 0 ? ns / counted : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
