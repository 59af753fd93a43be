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

#include "server/net/dispatch.h"
#include "server/net/udp_server.h"
#include "tests/server/fixtures/in_process_server.h"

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

// A full server, run in-process, with every player joined.
struct FullServer {
  testing::InProcessServer host{{.configure = [](ServerConfig& c) { c.max_players = 64; }}};
  std::vector<std::unique_ptr<testing::TestClient>> clients;
};

std::unique_ptr<FullServer> start(int players) {
  auto out = std::make_unique<FullServer>();
  const auto now = Clock::now();
  for (int i = 0; i < players; ++i) out->clients.push_back(out->host.join(cat("uid-", i), cat("P", i), now));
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
  UdpServer& s = h->host.server();
  std::vector<tvcp::PlayerStateBytes> routine, full;
  for (int i = 0; i < kPlayers; ++i) {
    routine.push_back(state_of(i, tvcp::kKindPlayerStateRoutine));
    full.push_back(state_of(i, tvcp::kKindPlayerState));
  }
  // Settle: every player sends its state once (its first move, the throttle
  // pairs, the scratch buffers), then once more after the half second.
  auto t = Clock::now();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kPlayers; ++i) dispatch_datagram(s, h->clients[i]->local_addr(), routine[i], t);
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
      dispatch_datagram(s, h->clients[i]->local_addr(), (round % 10 == 0) ? full[i] : routine[i], t);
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
