/*
 * Checks how address text is parsed and printed back, and how UDP sockets behave over the loopback
 * interface. The socket tests bind to port 0 so the system picks free ports, then read the real
 * address with local_addr before sending to it. Receive timeouts turn a missing datagram into a
 * failed check instead of a hang.
 */
#include "platform/udp.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tovrik::platform;

TEST(SocketAddr, ParsesAddressesWithPorts) {
  struct Case { const char* text; const char* shown; } good[] = {
      {"127.0.0.1:27025", "127.0.0.1:27025"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"127.0.0.1:027019", "127.0.0.1:27019"},
      {"[::1]:27019", "[::1]:27019"},
      {"[2001:DB8::1]:1", "[2001:db8::1]:1"},
  };
  for (const auto& c : good) {
    auto a = SocketAddr::parse(c.text);
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(a->to_string(), c.shown);
  }
  // Refused here: a missing or empty port, a port above 65535, a sign or letter in the port, IPv6
  // without brackets or without the colon after them, a host name, and IPv4 in brackets.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:+1", "::1:80",
                          "[::1]80", "localhost:80", "127.0.0.1:8a", "[127.0.0.1]:80"}) {
    EXPECT_FALSE(SocketAddr::parse(bad).has_value()) << bad;
  }
}

TEST(UdpSocket, OversizedDatagramsAreReportedNotCut) {
  auto a = UdpSocket::bind(*SocketAddr::parse("127.0.0.1:0"));
  auto b = UdpSocket::bind(*SocketAddr::parse("127.0.0.1:0"));
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(b->set_receive_timeout(std::chrono::milliseconds(500)).ok());
  const SocketAddr to = *b->local_addr();

  std::vector<std::uint8_t> small(1200, 7), big(1300, 9);
  ASSERT_TRUE(a->send_to(big, to).ok());
  ASSERT_TRUE(a->send_to(small, to).ok());

  // The buffer size lies between the two datagrams: 1300 bytes do not fit, 1200 do. The big one is
  // sent first, so the second receive also shows that an oversized datagram is consumed and does
  // not block the next.
  std::array<std::uint8_t, 1264> buf{};
  auto first = b->receive(buf);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->status, RecvStatus::Oversized);
  auto second = b->receive(buf);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->status, RecvStatus::Datagram);
  EXPECT_EQ(second->length, 1200u);
  EXPECT_EQ(second->from, *a->local_addr());
  auto none = b->receive(buf);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->status, RecvStatus::TimedOut);
}

TEST(UdpSocket, SendManyReachesEveryAddress) {
  auto sender = UdpSocket::bind(*SocketAddr::parse("127.0.0.1:0"));
  ASSERT_TRUE(sender.ok());
  std::vector<UdpSocket> receivers;
  std::vector<SocketAddr> addrs;
  for (int i = 0; i < 70; ++i) {  // more than one batch
    auto r = UdpSocket::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->set_receive_timeout(std::chrono::milliseconds(500)).ok());
    // The address is read before the move below, while r still owns the socket.
    addrs.push_back(*r->local_addr());
    receivers.push_back(std::move(*r));
  }
  const std::array<std::uint8_t, 3> data{1, 2, 3};
  sender->send_many(data, addrs);
  std::array<std::uint8_t, 16> buf{};
  for (auto& r : receivers) {
    auto got = r.receive(buf);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->status, RecvStatus::Datagram);
    EXPECT_EQ(got->length, 3u);
  }
}
