// How long one raise of an event holds the worker when its handlers spend
// the event's whole budget on API calls with large arguments: joaat on a 200 KB text,
// notices and kicks with 30 MB texts, the key/value store with large tables,
// the command list with long help texts, weather and model names behind a
// megabyte of white space. For each attack and instruction limit it starts
// tovrik-server on 127.0.0.1, joins a player whose chat line starts the
// attack, sends a relay Ping right behind it and times the Pong: the worker
// answers it only once the event is over.
//
//   script_hold [--server PATH] [--cap SECONDS] [--limit N]... [--attack NAME]...
//
// --server runs another server program (say, an older build) on the same
// attacks; --cap (default 60, at most 3600) gives up on an attack that holds
// the worker longer; --limit replaces the instruction limits measured (default 250000,
// the template's, and 10000000, the highest); --attack runs only the attacks
// named.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/load/flags.h"
#include "proto/tvrl.h"
#include "tests/support/e2e/test_server.h"

namespace {

using namespace tovrik;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every attack is a branch of one chatMessage handler; each loops until the
// budget stops it, catching the errors of the calls themselves.
const char* const kScript = R"(
local mib = 1024 * 1024
local cached = {}
local function text(name, make)
  if not cached[name] then cached[name] = make() end
  return cached[name]
end
local function huge() return text('huge', function() return string.rep('y', 30 * mib) end) end
local function list(n)
  local t = {}
  for i = 1, n do t[i] = i end
  return t
end
local function attack(p, line)
  if line == 'joaat' then
    local s = text('200k', function() return string.rep('a', 200000) end)
    while true do joaat(s) end
  elseif line == 'notify' then
    local h = huge()
    while true do pcall(players.notify, 999, h, h) end
  elseif line == 'kick' then
    local h = huge()
    while true do pcall(players.kick, 999, h) end
  elseif line == 'uid' then
    local h = huge()
    while true do pcall(inventory.count, h, 'item') end
  elseif line == 'weather' then
    local w = text('blank', function() return string.rep(' ', mib) .. 'x' end)
    while true do pcall(world.set_weather, w) end
  elseif line == 'model' then
    local w = text('blank', function() return string.rep(' ', mib) .. 'x' end)
    while true do pcall(vehicles.spawn, 999, w) end
  elseif line == 'dbset' then
    local t = text('list', function() return list(20000) end)
    while true do pcall(db.set, 'bench', 'k', t) end
  elseif line == 'dbget' then
    db.set('bench', 'big', text('list', function() return list(20000) end))
    while true do pcall(db.get, 'bench', 'big') end
  elseif line == 'commands' then
    local help = text('200k', function() return string.rep('a', 200000) end)
    for i = 1, 200 do commands.register('c' .. i, help, function() end) end
    while true do commands.list() end
  end
end
-- More handlers than the event's budget covers: each raise spends all of it.
for i = 1, 5 do on('chatMessage', attack) end
)";

const char* const kAttacks[] = {"joaat", "notify", "kick", "uid", "weather", "model", "dbset", "dbget", "commands"};

struct Options {
  std::string server;
  std::chrono::seconds cap{60};
  std::vector<long> limits;
  std::vector<std::string> attacks;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  const std::vector<bench::Flag> flags = {
      {.name = "--server", .set_text = [&](const std::string& v) { o.server = v; }},
      {"--cap", 1, 3600, [&](double v) { o.cap = std::chrono::seconds(static_cast<long>(v)); }},
      {.name = "--attack", .set_text = [&](const std::string& v) { o.attacks.push_back(v); }},
      {"--limit", 10000, 10000000, [&](double v) { o.limits.push_back(static_cast<long>(v)); }},
  };
  if (!bench::parse_flags(argc, argv, flags)) return std::nullopt;
  if (o.limits.empty()) o.limits = {250000, 10000000};
  return o;
}

// Seconds the worker was held by one raise, or none past the cap.
std::optional<double> hold_of(const Options& o, const char* attack, long limit, std::string& note) {
  testing::TestServer server({.toml = {{"lua_instruction_limit", std::to_string(limit)},
                                       {"lua_memory_limit_mb", "256"}},
                              .resources = {{"attacks", kScript}},
                              .file_database = true,
                              .binary = o.server});
  if (!server.started()) {
    note = "did not start";
    return std::nullopt;
  }
  auto player = server.joined_client("5c0e5c0e5c0e5c0e5c0e5c0e5c0e5c0e", "Bench");
  auto prober = server.client();
  if (!player) {
    note = "no admission";
    return std::nullopt;
  }
  player->discard_pending();
  // Once without timing: the texts and tables the attack builds are made in
  // the first raise and kept.
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    player->send_chat(attack);
    const auto sent = Clock::now();
    const std::uint32_t nonce = 100 + static_cast<std::uint32_t>(round);
    prober->send_raw(tvrl::encode_relay_message(tvrl::Ping{nonce, nonce}));
    auto pong = prober->receive_matching(
        [&](wire::ByteView d) {
          auto m = tvrl::decode_relay_message(d);
          auto* p = std::get_if<tvrl::Pong>(&m);
          return p && p->nonce == nonce;
        },
        o.cap);
    if (!pong) {
      note = "still held at the cap";
      return std::nullopt;
    }
    const double held = std::chrono::duration<double>(Clock::now() - sent).count();
    if (round > 0 && held > best) best = held;
  }
  server.process().kill();
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: script_hold [--server PATH] [--cap SECONDS (1-3600)] [--limit N (10000-10000000)]... "
                         "[--attack NAME]...\n");
    return 2;
  }
  std::printf("Worker held by one raise of chatMessage whose five handlers loop on an API call (worst of 2 raises)\n");
  std::printf("%-10s", "attack");
  for (long limit : options->limits) std::printf("  limit %8ld", limit);
  std::printf("\n");
  for (const char* attack : kAttacks) {
    if (!options->attacks.empty() &&
        std::find(options->attacks.begin(), options->attacks.end(), attack) == options->attacks.end())
      continue;
    std::printf("%-10s", attack);
    std::fflush(stdout);
    for (long limit : options->limits) {
      std::string note;
      if (auto held = hold_of(*options, attack, limit, note)) {
        std::printf("  %12.3f s", *held);
      } else {
        if (note == "still held at the cap") {
          std::printf("  %10s%ld s", ">", static_cast<long>(options->cap.count()));
        } else {
          std::printf("  %14s", note.c_str());
        }
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
