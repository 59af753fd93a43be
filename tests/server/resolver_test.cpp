/*
 * Checks how configured relay entries become socket addresses. Entries are first split into
 * literals and host names; a resolving pass then keeps the literals in front and adds each new
 * address of the socket's family. The thread tests run that work in the background, where the
 * result is published through a shared RelayAddrs and an atomic flag asks the thread to end. The
 * tests look up localhost, so they need no outside name server.
 */
#include "server/net/resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using platform::SocketAddr;

// An ASSERT cannot be used in a function that returns a value, so a bad text is recorded as a
// failure and a default address is returned instead of reading an empty optional.
SocketAddr addr(const char* text) {
  auto a = SocketAddr::parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(SocketAddr{});
}

TEST(ResolverTest, MasterRelaysSplitIntoLiteralsAndHostNames) {
  auto split = split_master_relays(
      {"127.0.0.1:27019", "  ", " localhost:27019 ", "[::1]:5", " 10.0.0.1:7 ", "", "relay.example", "1.2.3.4",
       "[::1]", "::1:5"});
  EXPECT_EQ(split.literals, (std::vector<SocketAddr>{addr("127.0.0.1:27019"), addr("[::1]:5"), addr("10.0.0.1:7")}));
  EXPECT_EQ(split.host_names,
            (std::vector<std::string>{"localhost:27019", "relay.example", "1.2.3.4", "[::1]", "::1:5"}));
}

TEST(ResolverTest, OnePassGivesLiteralsThenOneNewAddressPerName) {
  const std::vector<SocketAddr> literals = {addr("127.0.0.1:40001")};
  struct Case {
    std::vector<std::string> names;
    std::vector<SocketAddr> expected;
  };
  const std::vector<Case> cases = {
      // A name that resolves to a literal entry adds nothing.
      {{"localhost:40001"}, {addr("127.0.0.1:40001")}},
      // Two names for one address give one entry; another port is another address.
      {{"localhost:40002", "localhost:40002", "LOCALHOST:40003"},
       {addr("127.0.0.1:40001"), addr("127.0.0.1:40002"), addr("127.0.0.1:40003")}},
      // Entries without a valid port are left out.
      {{"localhost", "localhost:", "localhost:65536", "localhost:x1", "localhost:-1", "localhost:+5",
        "localhost:0000065536"},
       {addr("127.0.0.1:40001")}},
      // A port is a decimal number, leading zeros included.
      {{"localhost:0040004", "127.0.0.1:000040005"},
       {addr("127.0.0.1:40001"), addr("127.0.0.1:40004"), addr("127.0.0.1:40005")}},
      // A literal in the names list is taken too, when of the socket's family.
      {{"127.0.0.2:1", "[::1]:1"}, {addr("127.0.0.1:40001"), addr("127.0.0.2:1")}},
  };
  for (const Case& tc : cases) {
    // The failure message reads names.front(), so a case must have at least one name.
    EXPECT_EQ(resolve_relay_addrs(literals, tc.names, AF_INET), tc.expected) << tc.names.front();
  }
}

TEST(ResolverTest, AddressesKeepToTheRequestedFamily) {
  auto v6 = resolve_socket_addrs("[::1]:9", AF_UNSPEC);
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(*v6, std::vector<SocketAddr>{addr("[::1]:9")});
  // An address of the other family is no error: the result is ok but empty. A missing port,
  // checked further down, is an error.
  EXPECT_TRUE(resolve_socket_addrs("[::1]:9", AF_INET)->empty());
  EXPECT_TRUE(resolve_socket_addrs("127.0.0.1:9", AF_INET6)->empty());

  auto local = resolve_socket_addrs("localhost:9", AF_INET);
  ASSERT_TRUE(local.ok()) << local.error().chain();
  ASSERT_FALSE(local->empty());
  for (const SocketAddr& a : *local) EXPECT_TRUE(a.is_v4());

  auto bad = resolve_socket_addrs("localhost", AF_UNSPEC);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().chain(), "invalid socket address");
}

TEST(ResolverTest, ThreadPublishesAndEndsSoonAfterTheStopFlag) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto relays = std::make_shared<RelayAddrs>(std::vector<SocketAddr>{addr("127.0.0.1:40010")});
  std::thread resolver(relay_resolver_thread, std::vector<SocketAddr>{addr("127.0.0.1:40010")},
                       std::vector<std::string>{"localhost:40010", "localhost:40011", "localhost"}, AF_INET, stop,
                       relays);
  const std::vector<SocketAddr> want = {addr("127.0.0.1:40010"), addr("127.0.0.1:40011")};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (relays->snapshot() != want && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Compared again because the loop also ends at the deadline. This is an EXPECT since an early
  // return would destroy a thread not yet joined, which terminates the program.
  EXPECT_EQ(relays->snapshot(), want);

  // Now in its minute-long wait: the flag ends it within a step.
  std::this_thread::sleep_for(100ms);
  const auto stopped_at = std::chrono::steady_clock::now();
  stop->store(true);
  resolver.join();
  // Measured after the join, so it covers the thread's actual end.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 400ms);
  EXPECT_EQ(relays->snapshot(), want);
}

TEST(ResolverTest, ThreadStartedWithTheFlagSetPublishesNothing) {
  auto stop = std::make_shared<std::atomic<bool>>(true);
  auto relays = std::make_shared<RelayAddrs>(std::vector<SocketAddr>{addr("127.0.0.1:1")});
  // Called directly, so the test would hang if the set flag were ignored. The lists passed in
  // differ from the published one, so any publishing would show.
  relay_resolver_thread({}, {"localhost:2"}, AF_INET, stop, relays);
  EXPECT_EQ(relays->snapshot(), std::vector<SocketAddr>{addr("127.0.0.1:1")});
}

}  // namespace
}  // namespace tovrik
