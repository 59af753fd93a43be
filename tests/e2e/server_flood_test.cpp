// A flood of hostile datagrams against the running server: valid datagrams of
// every family, mutated, cut short, blown up past the size limit, spliced and
// pure noise, about 100,000 of them from several sockets at once. Afterwards
// the server must still admit and answer, the players who were connected must
// still hold their sessions, and it must stop cleanly with nothing for a
// sanitizer to report.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "proto/tvrl.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

constexpr int kFloodSockets = 6;
constexpr int kKeepers = 3;
constexpr int kMaxPlayers = 16;  // kKeepers + kFloodSockets + the newcomer fit with room to spare
constexpr int kDatagrams = 100'000;
// Each flood socket checks after this many datagrams that the server has
// caught up (its Ping comes back), so the flood is processed, not dropped.
constexpr int kPerRound = 150;

// Handlers on every event, so the flood's names, texts and numbers reach the
// scripts too.
const TestResource kListener{"listener", R"(
local joined = 0
on("playerJoin", function(p, new) joined = joined + 1 end)
on("playerLeave", function(p, reason) joined = joined - 1 end)
on("playerMove", function(p) local q = players.get(p.id) end)
on("vehicleEnter", function(p, model) local m = model + 1 end)
on("playerDeath", function(p) local n = p.name .. "" end)
on("chatMessage", function(p, text) return #text < 100 end)
commands.register("echo", "says it back", function(p, args)
  players.chat(p.id, table.concat(args, " "))
end)
)"};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string s = read_file(path);
  return {s.begin(), s.end()};
}

// Valid datagrams of every family: the committed fuzz seeds plus the kinds
// they lack, with join requests under UIDs no keeper has.
std::vector<wire::Bytes> seed_datagrams() {
  std::vector<wire::Bytes> seeds;
  for (const auto& family : std::filesystem::directory_iterator(source_dir() / "tests" / "fuzz" / "corpus"))
    for (const auto& file : std::filesystem::directory_iterator(family.path()))
      if (file.is_regular_file()) seeds.push_back(read_bytes(file.path()));
  for (int i = 0; i < 4; ++i) {
    tvsa::JoinRequest req;
    req.player_uid = cat("f100d", i, "00000000000000000000000000");
    req.display_name = cat("Flood", i);
    req.join_mode = static_cast<std::uint8_t>(i);
    seeds.push_back(encode_join_request(req));
  }
  for (std::uint8_t kind : {tvcp::kKindPlayerState, tvcp::kKindPlayerStateRoutine}) {
    auto s = make_state("Flooder", {120, -40, 30}, kind);
    s.state_flags = 0x0900;  // in a vehicle and dead: the events fire
    s.veh_model = 0x1234;
    const auto bytes = tvcp::encode_player_state(s);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  seeds.push_back({'T', 'V', 'C', 'P', wire::kVersionTvcp, tvcp::kKindLeave});
  wire::WireWriter sync;
  sync.header(wire::kMagicTvcp, wire::kVersionTvcp, tvcp::kKindWorldSyncData);
  for (int i = 0; i < 64; ++i) sync.u8(static_cast<std::uint8_t>(i));
  seeds.push_back(sync.take());
  tvcp::ChatMessage chat;
  chat.sender_name = "Flood";
  chat.text = "/echo hello there";
  chat.sequence = 3;
  seeds.push_back(tvcp::encode_chat_message(chat));
  return seeds;
}

// One hostile datagram made from the seeds.
wire::Bytes hostile(std::mt19937_64& rng, const std::vector<wire::Bytes>& seeds) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  wire::Bytes d = seeds[pick(seeds.size())];
  auto offset = [&]() -> std::size_t {
    if (d.empty()) return 0;
    return rng() % 3 == 0 ? pick(std::min<std::size_t>(d.size(), 16)) : pick(d.size());  // headers often
  };
  switch (rng() % 9) {
    case 0:  // as it is
      break;
    case 1:  // a few flipped bits
      for (int n = 1 + static_cast<int>(rng() % 8); n > 0 && !d.empty(); --n)
        d[offset()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      break;
    case 2:  // a few random bytes
      for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && !d.empty(); --n)
        d[offset()] = static_cast<std::uint8_t>(rng());
      break;
    case 3: {  // boundary values where lengths and counts live
      static constexpr std::uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && !d.empty(); --n) d[offset()] = kEdges[rng() % 6];
      break;
    }
    case 4:  // cut short, down to nothing
      d.resize(d.empty() ? 0 : pick(d.size()));
      break;
    case 5: {  // grown, often past the largest datagram and the receive buffer
      const std::size_t to = d.size() + 1 + pick(1400);
      while (d.size() < to) d.push_back(static_cast<std::uint8_t>(rng()));
      break;
    }
    case 6: {  // the header of one family on the body of another
      const wire::Bytes& other = seeds[pick(seeds.size())];
      for (std::size_t i = 0; i < 6 && i < d.size() && i < other.size(); ++i) d[i] = other[i];
      break;
    }
    case 7: {  // a valid header and noise after it
      d.resize(std::min<std::size_t>(d.size(), 6));
      const std::size_t to = d.size() + pick(300);
      while (d.size() < to) d.push_back(static_cast<std::uint8_t>(rng()));
      break;
    }
    default: {  // pure noise
      d.resize(pick(1400));
      for (auto& b : d) b = static_cast<std::uint8_t>(rng());
      break;
    }
  }
  return d;
}

struct FloodSocketResult {
  int sent = 0;
  int rounds = 0;
  int rounds_unanswered = 0;
};

// One flood socket: rounds of hostile datagrams, each followed by a Ping
// that must come back before the next round.
void flood(std::uint16_t port, int index, int count, const std::vector<wire::Bytes>& seeds,
           FloodSocketResult& result) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = 4 << 20;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  timeval tv{0, 50'000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  addr.sin_port = htons(port);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  std::mt19937_64 rng(0x5EED0000u + static_cast<unsigned>(index));
  std::uint8_t buf[2048];
  while (result.sent < count) {
    for (int i = 0; i < kPerRound && result.sent < count; ++i, ++result.sent) {
      const wire::Bytes d = hostile(rng, seeds);
      (void)::send(fd, d.data(), d.size(), 0);
    }
    const std::uint32_t nonce = (static_cast<std::uint32_t>(index) << 24) | static_cast<std::uint32_t>(++result.rounds);
    const auto ping = tvrl::encode_relay_message(tvrl::Ping{nonce, 0});
    (void)::send(fd, ping.data(), ping.size(), 0);
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) continue;
      auto m = tvrl::decode_relay_message(wire::ByteView(buf, static_cast<std::size_t>(n)));
      if (auto* pong = std::get_if<tvrl::Pong>(&m); pong && pong->nonce == nonce) answered = true;
    }
    if (!answered) ++result.rounds_unanswered;
  }
  ::close(fd);
}

TEST(Flood, ServerKeepsServingItsPlayersThroughAHundredThousandHostileDatagrams) {
  TestServer server({.toml = {{"max_players", std::to_string(kMaxPlayers)}}, .resources = {kListener}});
  ASSERT_TRUE(server.started()) << server.startup_error();

  struct Keeper {
    std::string uid;
    std::unique_ptr<TestClient> client;
    std::uint32_t id = 0;
  };
  std::vector<Keeper> keepers;
  for (int i = 0; i < kKeepers; ++i) {
    Keeper k{cat("7ee9e4", i, "0000000000000000000000000"), nullptr, 0};
    k.client = server.joined_client(k.uid, cat("Keeper", i));
    ASSERT_TRUE(k.client) << "keeper " << i;
    k.id = k.client->session_id();
    k.client->send_state(make_state(cat("Keeper", i), {50.0f + i, 50, 30}));
    keepers.push_back(std::move(k));
  }

  const auto seeds = seed_datagrams();
  ASSERT_GT(seeds.size(), 80u);
  std::vector<FloodSocketResult> results(kFloodSockets);
  std::atomic<bool> flooding{true};
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFloodSockets; ++i)
    flooders.emplace_back(flood, server.port(), i, kDatagrams / kFloodSockets, std::cref(seeds),
                          std::ref(results[i]));
  // The keepers carry on meanwhile, as players would.
  std::thread keeping([&] {
    for (int step = 0; flooding.load(); ++step) {
      for (int i = 0; i < kKeepers; ++i)
        keepers[i].client->send_state(make_state(cat("Keeper", i), {50.0f + i, 50.0f + step % 10, 30}));
      std::this_thread::sleep_for(200ms);
    }
  });
  for (auto& t : flooders) t.join();
  flooding = false;
  keeping.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  int sent = 0, rounds = 0, unanswered = 0;
  for (const auto& r : results) {
    sent += r.sent;
    rounds += r.rounds;
    unanswered += r.rounds_unanswered;
  }
  std::printf("flood: %d datagrams from %d sockets in %.1f s; %d of %d rounds not answered in time\n", sent,
              kFloodSockets, seconds, unanswered, rounds);
  EXPECT_GE(sent, kDatagrams - kFloodSockets);
  EXPECT_LE(unanswered, rounds / 20) << "the server fell behind the flood";

  // The flood got past the decoders: the keepers were sent states and chat
  // lines of sessions that flood sockets opened.
  int from_flood = 0;
  for (auto& k : keepers) {
    for (const auto& d : k.client->receive_all(300ms)) {
      std::uint32_t sender = 0;
      if (auto st = tvcp::decode_player_state(d)) sender = st->session_id;
      if (auto chat = tvcp::decode_chat_message(d)) sender = chat->sender_id;
      if (sender != 0 && std::none_of(keepers.begin(), keepers.end(), [&](const Keeper& o) { return o.id == sender; }))
        ++from_flood;
    }
  }
  EXPECT_GT(from_flood, 0) << "nothing of the flood was ever relayed";

  // The connected players kept their sessions and still reach each other.
  server.console("players");
  for (const auto& k : keepers) EXPECT_TRUE(lists_player(server, k.id, k.uid)) << k.uid;
  keepers[0].client->send_state(make_state("Keeper0", {51, 52, 30}));
  auto relayed = keepers[1].client->receive_matching([&](wire::ByteView d) {
    auto s = tvcp::decode_player_state(d);
    return s && s->session_id == keepers[0].id && s->position == wire::Vec3{51, 52, 30};
  });
  EXPECT_TRUE(relayed) << "a keeper's state no longer reaches the others";

  // A new player is admitted and a Ping is answered.
  auto newcomer = server.joined_client("0e3c0e30000000000000000000000000", "Newcomer");
  EXPECT_TRUE(newcomer) << "no admission after the flood";
  EXPECT_TRUE(answers_ping(server, 4242));

  auto stopped = server.stop(15s);
  ASSERT_TRUE(stopped) << "the server did not stop";
  EXPECT_EQ(*stopped, exited_with(0)) << describe(*stopped);
  EXPECT_EQ(sanitizer_reports(server.process()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovrik::testing
