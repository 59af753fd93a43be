// Restoring a player's saved position: which points count as saved, and the
// Teleport that goes out twice, on a real loopback socket.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "proto/tvcp_game.h"
#include "server/net/saved_position.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

std::vector<tvcp::Teleport> received_teleports(const platform::UdpSocket& client) {
  std::vector<tvcp::Teleport> out;
  std::array<std::uint8_t, wire::kReceiveBuffer> buffer{};
  for (;;) {
    auto got = client.receive(buffer);
    if (!got.ok() || got->status != platform::RecvStatus::Datagram) break;
    auto message = tvcp::decode_game_message(wire::ByteView(buffer.data(), got->length));
    if (!message) continue;
    if (auto* tp = std::get_if<tvcp::Teleport>(&message->body)) out.push_back(*tp);
  }
  return out;
}

TEST(SavedPosition, OnlyAFinitePointAwayFromTheOriginIsRestoredAndSentTwice) {
  UdpServer server;
  server.socket = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0")).value();
  auto client = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0")).value();
  ASSERT_TRUE(client.set_receive_timeout(150ms).ok());
  const platform::SocketAddr to = *client.local_addr();

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    bool restore;
    float x, y, z;
    bool sent;
  } cases[] = {
      {true, 100, 200, 30, true},
      {false, 100, 200, 30, false},  // restoring switched off
      {true, 0, 0, 0, false},        // a new player's row
      {true, 0.5f, 0.5f, 1, false},  // within 1 of the origin, both ways
      {true, 1, 0, -1, false},       // exactly 1 away, both ways
      {true, 0, 0, 1.5f, true},      // above the origin
      {true, 0.8f, 0.8f, 0, true},   // just beyond 1 horizontally
      {true, kNaN, 200, 30, false},
      {true, 100, kInf, 30, false},
      {true, 100, 200, -kInf, false},
  };
  for (const auto& c : cases) {
    send_player_teleport(c.restore, server, to, c.x, c.y, c.z);
    const auto got = received_teleports(client);
    if (!c.sent) {
      EXPECT_TRUE(got.empty()) << c.x << " " << c.y << " " << c.z << " restore=" << c.restore;
      continue;
    }
    ASSERT_EQ(got.size(), 2u) << c.x << " " << c.y << " " << c.z;
    for (const auto& tp : got) EXPECT_EQ(tp, (tvcp::Teleport{c.x, c.y, c.z}));
  }
}

}  // namespace
}  // namespace tovrik
