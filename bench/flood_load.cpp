// Flood benchmark: what floods cost the players of a running server. It
// starts tovrik-server (the one built next to it, or --server PATH) on
// 127.0.0.1 with a database file, joins N simulated players (four to a
// loopback address) that send their states R times a second, all near each
// other, and measures the relay latency between them (the load driver of
// relay_load) while, one run each:
//   - nothing else happens;
//   - join requests come from ever new loopback addresses, F a second, and
//     none of them ever answers (forged source addresses);
//   - player states come from ever new addresses at the same rate (joins
//     without a request);
//   - one more player chats at 240 lines a second, and a chatMessage handler
//     spends its whole budget on each line;
//   - a paste of P console commands is worked through;
//   - sixty joins that waited for their addresses go on at once.
// Then how long `stop` takes after such a paste, and what the server sends
// back to repeated and refused join requests against what they sent.
//
//   flood_load [--server PATH] [--players N] [--rate R] [--seconds T] [--flood F] [--paste P]
//
// Defaults: the built server, N = 8, R = 30, T = 5, F = 15000, P = 200000.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bench/load/flags.h"
#include "bench/load/forged_traffic.h"
#include "bench/load/load_driver.h"
#include "proto/admission.h"
#include "proto/tvcp_game.h"
#include "server/db/bans.h"
#include "tests/support/e2e/test_server.h"

namespace {

using namespace tovrik;
using namespace tovrik::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string server;
  LoadSettings load{8, 30, 5};
  int flood = 15000;
  int paste = 200000;
};

int usage() {
  std::fprintf(stderr,
               "usage: flood_load [--server PATH] [--players N (1-64)] [--rate R (1-1000)] [--seconds T (1-600)] "
               "[--flood F (1-1000000)] [--paste P (1-10000000)]\n");
  return 2;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<Flag> flags = load_flags(o.load);
  flags.push_back({.name = "--server", .set_text = [&](const std::string& v) { o.server = v; }});
  flags.push_back({"--flood", 1, 1000000, [&](double v) { o.flood = static_cast<int>(v); }});
  flags.push_back({"--paste", 1, 10000000, [&](double v) { o.paste = static_cast<int>(v); }});
  if (!parse_flags(argc, argv, flags)) return std::nullopt;
  return o;
}

testing::TestServerOptions server_options(const Options& o, int max_players,
                                          std::vector<std::pair<std::string, std::string>> extra = {},
                                          std::function<void(Database&)> prepare = {}) {
  testing::TestServerOptions s;
  s.toml = {{"max_players", std::to_string(max_players)}, {"peer_timeout_secs", "300"}};
  const bool named = std::any_of(extra.begin(), extra.end(), [](const auto& e) { return e.first == "name"; });
  if (!named) s.toml.emplace_back("name", "\"flood load\"");
  for (auto& e : extra) s.toml.push_back(std::move(e));
  s.file_database = true;
  s.prepare_database = std::move(prepare);
  s.binary = o.server;
  return s;
}

void print_header() {
  std::printf("%-34s %9s %9s %7s %9s %9s %10s %7s\n", "while", "forged/s", "relayed", "loss", "p50-us", "p99-us",
              "max-us", "cpu-s");
}

void print_run(const std::string& what, double forged_per_second, const RunFigures& f) {
  std::printf("%-34s %9.0f %9llu %7llu %9.1f %9.1f %10.1f %7.2f\n", what.c_str(), forged_per_second,
              static_cast<unsigned long long>(f.arrived), static_cast<unsigned long long>(f.loss()),
              f.latency.p50_us, f.latency.p99_us, f.latency.max_us, f.cpu_seconds);
  std::fflush(stdout);
}

// A chatMessage handler that spends its whole instruction budget on each line.
const testing::TestResource kBusyChatHandler{"busy_chat", R"(
on("chatMessage", function(p, text)
  local x = 0
  while true do x = x + 1 end
end)
)"};

// A server with N players in, or none when it did not start or admit them.
struct Stage {
  std::unique_ptr<testing::TestServer> server;
  std::unique_ptr<LoadDriver> players;
};
std::optional<Stage> stage(const Options& o, int max_players, int players) {
  Stage s;
  auto options = server_options(o, max_players);
  options.resources = {kBusyChatHandler};
  s.server = std::make_unique<testing::TestServer>(options);
  if (!s.server->started()) {
    std::fprintf(stderr, "the server did not start:\n%s", s.server->startup_error().c_str());
    return std::nullopt;
  }
  s.players = std::make_unique<LoadDriver>(players, s.server->port());
  const JoinStorm storm = s.players->join_all();
  if (storm.admitted != players) {
    std::fprintf(stderr, "only %d of %d players got in (%s)\n", storm.admitted, players, storm.refusal.c_str());
    return std::nullopt;
  }
  s.players->drain();
  return s;
}

// ---- What the server answers ----------------------------------------------

struct Answered {
  int replies = 0;
  int notices = 0;
  std::size_t bytes = 0;
};

void count_answers(testing::TestClient& c, Answered& into) {
  for (const auto& d : c.receive_all(200ms)) {
    into.bytes += d.size();
    if (testing::is_join_reply(d)) ++into.replies;
    if (testing::is_game_message(d, tvcp::Notice::kNumber)) ++into.notices;
  }
}

// `requests` join requests of the smallest size (no UID, no name) within a
// second, from one socket or each from its own port of 127.0.0.9.
Answered ask(testing::TestServer& server, int requests, bool one_socket, bool join_first) {
  const wire::Bytes request = testing::encode_join_request(tvsa::JoinRequest{});
  Answered out;
  if (one_socket) {
    auto c = server.client();
    if (join_first) {
      (void)c->join("0123456789abcdef0123456789abcdef", "Asker");
      c->discard_pending();
    }
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
      std::this_thread::sleep_until(start + 1s * i / requests);
      c->send_raw(request);
    }
    count_answers(*c, out);
    return out;
  }
  std::vector<std::unique_ptr<testing::TestClient>> ports;
  for (int i = 0; i < requests; ++i) ports.push_back(server.client("127.0.0.9"));
  const auto start = Clock::now();
  for (int i = 0; i < requests; ++i) {
    std::this_thread::sleep_until(start + 1s * i / requests);
    ports[i]->send_raw(request);
  }
  for (auto& p : ports) count_answers(*p, out);
  return out;
}

void print_answers(const char* what, int requests, const Answered& a) {
  const std::size_t asked = static_cast<std::size_t>(requests) * 22;
  std::printf("%-46s %6d %8zu %8d %8d %8zu %7.2fx\n", what, requests, asked, a.replies, a.notices, a.bytes,
              static_cast<double>(a.bytes) / static_cast<double>(asked));
}

int measure_answers(const Options& o) {
  constexpr int kRequests = 1000;
  std::printf("\n%-46s %6s %8s %8s %8s %8s %8s\n", "join requests (22 bytes each, within 1 s)", "sent", "bytes",
              "replies", "notices", "bytes", "ratio");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> toml;
    std::function<void(Database&)> prepare;
    bool one_socket;
    bool join_first;
  } cases[] = {
      {"repeated, address with a session (long name)", {{"name", "\"" + std::string(60, 'N') + "\""}}, {}, true,
       true},
      {"refused: wrong password, one socket", {{"password", "\"secret\""}}, {}, true, false},
      {"refused: banned address, one socket", {}, [](Database& db) { (void)upsert_ip_ban(db, "127.0.0.1", "x"); },
       true, false},
      {"refused: no persistent UID, one socket", {{"allow_name_fallback_uid", "false"}}, {}, true, false},
      {"refused: wrong password, 1000 ports of one IP", {{"password", "\"secret\""}}, {}, false, false},
  };
  for (auto& c : cases) {
    testing::TestServer server(server_options(o, 32, c.toml, c.prepare));
    if (!server.started()) {
      std::fprintf(stderr, "the server did not start:\n%s", server.startup_error().c_str());
      return 1;
    }
    print_answers(c.what, kRequests, ask(server, kRequests, c.one_socket, c.join_first));
  }
  return 0;
}

// ---- Console -------------------------------------------------------------------

std::string paste_of(int commands) {
  std::string paste;
  paste.reserve(static_cast<std::size_t>(commands) * 17);
  for (int i = 0; i < commands; ++i) paste += "unbanip 10.9.9.9\n";
  return paste;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (!parsed) return usage();
  const Options o = *parsed;
  const LoadSettings& load = o.load;
  std::printf("flood_load: %s, %d players at %d states/s, %.0f s per run, floods of %d/s\n\n",
              o.server.empty() ? "the built server" : o.server.c_str(), load.players, load.rate_hz, load.seconds,
              o.flood);
  print_header();
  {
    auto s = stage(o, 32, load.players);
    if (!s) return 1;
    const pid_t pid = s->server->process().pid();
    print_run("nothing else", 0, s->players->run(Layout::AllNear, load, pid));

    for (ForgedKind kind : {ForgedKind::JoinRequests, ForgedKind::PlayerStates}) {
      ForgedTraffic forged(s->server->port(), kind, o.flood);
      std::this_thread::sleep_for(1s);  // the places fill up and the flood settles
      const RunFigures f = s->players->run(Layout::AllNear, load, pid);
      forged.stop();
      print_run(kind == ForgedKind::JoinRequests ? "forged join requests, new addresses"
                                                 : "forged player states, new addresses",
                forged.achieved_per_second(), f);
      std::this_thread::sleep_for(1s);
      s->players->drain();
    }

    // One more player chats at the relay cap, 240 lines a second, and each
    // line raises chatMessage, whose handler spends its budget.
    {
      auto talker = s->server->joined_client("7a1ce07a1ce07a1ce07a1ce07a1ce07a", "Talker");
      if (!talker) return 1;
      std::atomic<bool> done{false};
      std::thread chatting([&] {
        const auto start = Clock::now();
        for (int i = 0; !done.load(); ++i) {
          std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / 240) * i);
          talker->send_chat("hello there");
        }
      });
      const RunFigures f = s->players->run(Layout::AllNear, load, pid);
      done = true;
      chatting.join();
      print_run("one player's chat at 240 lines/s", 0, f);
      talker->send_leave();
      std::this_thread::sleep_for(500ms);
      s->players->drain();
    }

    // The paste goes in a quarter into the run.
    std::thread paster([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(load.seconds / 4 + 0.9));
      (void)s->server->process().write_stdin(paste_of(o.paste));
    });
    const RunFigures f = s->players->run(Layout::AllNear, load, pid);
    paster.join();
    print_run(cat("a paste of ", o.paste, " console commands"), 0, f);

    // `stop` at the end of another such paste.
    const auto asked = Clock::now();
    (void)s->server->process().write_stdin(paste_of(o.paste) + "stop\n");
    const auto status = s->server->process().wait_exit(120s);
    std::printf("%-34s %s in %.0f ms\n", "stop after such a paste:", status ? "exited" : "still running after",
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
  }
  {
    // Sixty joins wait for their addresses while the players play, then
    // all speak at once half-way into the run.
    const int players = std::min(load.players, 4);
    auto s = stage(o, 64, players);
    if (!s) return 1;
    std::vector<std::unique_ptr<testing::TestClient>> waiting;
    for (int i = 0; i < 60; ++i) {
      waiting.push_back(s->server->client(cat("127.0.2.", i / 4 + 1)));
      waiting.back()->stay_silent_after_join();
      char uid[33];
      std::snprintf(uid, sizeof uid, "%032x", 0x600 + i);
      waiting.back()->send_join(uid, cat("W", i));
    }
    std::thread speaker([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(load.seconds / 2 + 0.9));
      for (auto& w : waiting) w->send_state(testing::make_state("W", {1, 2, 3}));
    });
    LoadSettings few = load;
    few.players = players;
    const RunFigures f = s->players->run(Layout::AllNear, few, s->server->process().pid());
    speaker.join();
    print_run(cat("60 joins going on at once (", players, " pl.)"), 0, f);
  }
  return measure_answers(o);
}
