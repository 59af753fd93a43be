// The relay fan-out is the server's hot path: with a full server every
// player's states go to up to 63 others many times a second. This runs the
// worker's dispatcher in-process on a real socket with 64 real client
// sockets, and checks that relaying a state (lookup, rewrite, store, throttle,
// batched send) costs no heap allocation once the server has settled beyond
// what the state encoder needs for itself, and what it costs in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "server/db/database.h"
#include "server/lua/runtime.h"
#include "server/net/admission.h"
#include "server/net/dispatch.h"
#include "server/net/udp_server.h"
#include "tests/support/paths.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tovrik {
namespace {

using namespace std::chrono_literals;

struct InProcessServer {
  UdpServer server;
  std::vector<platform::UdpSocket> clients;
  std::vector<platform::SocketAddr> addresses;
};

std::unique_ptr<InProcessServer> start(int players) {
  auto out = std::make_unique<InProcessServer>();
  ServerConfig cfg = default_server_config();
  cfg.master_relays.clear();
  cfg.max_players = 64;
  cfg.resources_dir = (testing::make_temp_dir("tovrik-fanout") / "none").string();
  normalize_config(cfg);
  auto db = open_memory_database();
  EXPECT_TRUE(db.ok());
  auto state = share_server_state(new_server_state(cfg, std::move(*db)));
  auto runtime =
      lua::prepare_lua_runtime(state, cfg.resources_dir, cfg.lua_instruction_limit, cfg.lua_memory_limit_mb);
  EXPECT_TRUE(runtime.ok());

  UdpServer& s = out->server;
  s.config = cfg;
  s.runtime = std::move(*runtime);
  s.socket = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0")).value();
  s.local_addr = *s.socket.local_addr();
  s.state = state;
  s.relay_addrs = std::make_shared<RelayAddrs>();

  const auto now = Clock::now();
  for (int i = 0; i < players; ++i) {
    out->clients.push_back(platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0")).value());
    out->addresses.push_back(*out->clients.back().local_addr());
    const std::string uid = cat("uid-", i), name = cat("P", i);
    JoinRequestInput join{out->addresses.back(), uid, name, 0, 0, true};
    EXPECT_TRUE(std::holds_alternative<JoinAccepted>(handle_join_request(s, join, now)));
  }
  return out;
}

// Player i stands on a ring: neighbours are near, the far side is far.
tvcp::PlayerStateBytes state_of(int i, std::uint8_t kind) {
  tvcp::PlayerState st = tvcp::default_player_state();
  st.kind = kind;
  st.name = cat("P", i);
  const float angle = static_cast<float>(i) * 0.0982f;  // 2*pi/64
  st.position = {1000.0f * std::cos(angle), 1000.0f * std::sin(angle), 10.0f};
  return tvcp::encode_player_state(st);
}

TEST(RelayFanout, TheFanOutAllocatesNothing) {
  constexpr int kPlayers = 64;
  auto h = start(kPlayers);
  UdpServer& s = h->server;
  std::vector<tvcp::PlayerStateBytes> routine, full;
  for (int i = 0; i < kPlayers; ++i) {
    routine.push_back(state_of(i, tvcp::kKindPlayerStateRoutine));
    full.push_back(state_of(i, tvcp::kKindPlayerState));
  }
  // Settle: every player sends its state once (its first move, the throttle
  // pairs, the scratch buffers), then once more after the half second.
  auto t = Clock::now();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kPlayers; ++i) dispatch_datagram(s, h->addresses[i], routine[i], t);
    t += 600ms;
  }

  // What the state encoder itself allocates per call (its working buffer),
  // the one cost of a relayed state that is not the fan-out's.
  const long encoder_before = g_allocations.load();
  (void)tvcp::encode_player_state(tvcp::default_player_state());
  const long per_encode = g_allocations.load() - encoder_before;

  const long before = g_allocations.load();
  constexpr int kRounds = 50;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    t += 100ms;
    for (int i = 0; i < kPlayers; ++i) {
      dispatch_datagram(s, h->addresses[i], (round % 10 == 0) ? full[i] : routine[i], t);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const long allocations = g_allocations.load() - before;
  EXPECT_EQ(allocations, per_encode * kRounds * kPlayers)
      << "heap allocations in " << kRounds * kPlayers << " relayed states beyond the encoder's own";
  std::printf("[ measure  ] %d players: %.1f us per relayed state (fan-out to %d)\n", kPlayers,
              std::chrono::duration<double, std::micro>(elapsed).count() / (kRounds * kPlayers), kPlayers - 1);
}

}  // namespace
}  // namespace tovrik
