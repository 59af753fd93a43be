#include "platform/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tovrik {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, ValuesFromSeveralSendersArriveInOrderPerSender) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int kPerSender = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([s, tx = tx] {
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(tx.send({s, i}));
    });
  }
  tx.reset();
  std::vector<int> next(4, 0);
  int received = 0;
  for (;;) {
    auto v = rx.recv();
    if (!v.ok()) break;  // every sender gone and the queue drained
    EXPECT_EQ(v->second, next[v->first]++);
    ++received;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(received, 4 * kPerSender);
  EXPECT_TRUE(rx.is_drained());
}

TEST(ChannelTest, ClosingRules) {
  {
    // The last sender gone: queued values still arrive, then the closed error.
    auto [tx, rx] = make_channel<int>();
    auto tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    tx.reset();
    EXPECT_FALSE(rx.is_drained());  // tx2 still lives
    EXPECT_TRUE(tx2.send(2));
    tx2.reset();
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(*rx.recv(), 2);
    auto closed = rx.recv();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().chain(), "receiving on a closed channel");
  }
  {
    // The receiver gone: sends fail.
    auto [tx, rx] = make_channel<int>();
    rx.reset();
    EXPECT_FALSE(tx.send(1));
  }
  {
    // A sender that ends its thread without sending wakes a blocked receiver.
    auto [tx, rx] = make_channel<int>();
    std::thread worker([tx = std::move(tx)] { std::this_thread::sleep_for(20ms); });
    auto r = rx.recv();
    worker.join();
    EXPECT_FALSE(r.ok());
  }
}

TEST(ChannelTest, ReceiveWithTimeOut) {
  auto [tx, rx] = make_channel<int>();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(50ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_FALSE(rx.is_drained());

  std::thread later([&tx] {
    std::this_thread::sleep_for(20ms);
    tx.send(5);
  });
  EXPECT_EQ(rx.recv_for(5s), 5);
  later.join();
  EXPECT_EQ(rx.try_recv(), std::nullopt);

  tx.reset();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(5s), std::nullopt);  // closed: returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(rx.is_drained());
}

}  // namespace
}  // namespace tovrik
