// What an operator's console input can no longer do to the running server:
// make it hold a line without end in memory, or stop relaying (and put off
// its own stop) while it works through a long paste of commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "server/console.h"
#include "server/net/worker.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/relay_watch.h"

namespace tovrik::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The resident memory of a process, in KiB.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(ConsoleInput, ALineIsBoundedAndALongerOneIsSkippedWithoutBeingHeld) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  ServerProcess& p = server.process();

  // The longest line there may be is a command; one byte more is refused.
  const std::string say = "say ";
  server.console(say + std::string(kMaxConsoleLineBytes - say.size(), 'a'));
  ASSERT_TRUE(p.out().wait_for([](const std::string& l) { return l.rfind("[say] aaaa", 0) == 0; }, 10s));
  server.console(say + std::string(kMaxConsoleLineBytes - say.size() + 1, 'b'));
  ASSERT_TRUE(p.out().wait_for([](const std::string& l) { return l == kLongConsoleLine; }, 10s));

  // 64 MiB without a line feed: refused once, not held, skipped up to its
  // line feed; the next line is a command again.
  const long before = resident_kib(p.pid());
  ASSERT_GT(before, 0);
  const std::string chunk(1 << 20, 'x');
  long most = before;
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(p.write_stdin(chunk));
    most = std::max(most, resident_kib(p.pid()));
  }
  ASSERT_TRUE(p.write_stdin("status tail of the long line\nstatus\n"));
  ASSERT_TRUE(p.out().wait_for([](const std::string& l) { return l.rfind("[status]", 0) == 0; }, 20s));
  most = std::max(most, resident_kib(p.pid()));
  EXPECT_LT(most - before, 16 * 1024) << "KiB grown while the line came";
  EXPECT_EQ(p.out().count_starting("[console] Line too long"), 2);
  EXPECT_EQ(p.out().count_starting("[console] Unknown command"), 0);
  EXPECT_EQ(p.out().count_starting("[status]"), 1) << "the rest of the long line was taken for a command";
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(ConsoleInput, ALongPasteSharesTheWorkerWithThePlayersAndStopStaysPrompt) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  ServerProcess& p = server.process();
  auto mover = server.joined_client("uid-mover", "Mover");
  auto watcher = server.joined_client("uid-watcher", "Watcher");
  ASSERT_TRUE(mover && watcher);
  RelayWatch watch(*mover, *watcher);
  std::this_thread::sleep_for(300ms);

  // A hundred thousand commands in one paste: the players' states keep coming
  // while the worker works through them.
  constexpr int kPasted = 100'000;
  std::string paste;
  for (int i = 0; i < kPasted; ++i) paste += "unbanip 10.9.9.9\n";
  const auto pasted_at = Clock::now();
  ASSERT_TRUE(p.write_stdin(paste));
  const auto done = p.out().wait_for(
      [&, seen = 0](const std::string& l) mutable { return l.rfind("[unbanip]", 0) == 0 && ++seen == kPasted; }, 120s);
  ASSERT_TRUE(done) << "the paste was not worked through";
  const auto worked_through = Clock::now() - pasted_at;
  const auto gap = watch.longest_gap_since(pasted_at);
  std::printf("[ figures  ] %d commands worked through in %.0f ms; longest relay gap meanwhile %.1f ms\n", kPasted,
              ms(worked_through), ms(gap));
  EXPECT_LT(gap, 250ms);

  // A longer paste with `stop` at its end: the server stops without working
  // through it, and says how many commands it left.
  paste.clear();
  for (int i = 0; i < 2 * kPasted; ++i) paste += "unbanip 10.9.9.9\n";
  paste += "stop\n";
  const auto stop_at = Clock::now();
  ASSERT_TRUE(p.write_stdin(paste));
  const auto status = p.wait_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0));
  const auto stopped_in = Clock::now() - stop_at;
  watch.stop();
  std::printf("[ figures  ] stop after a paste of %d commands: exited in %.0f ms\n", 2 * kPasted, ms(stopped_in));
  // Every command up to `stop` is either carried out or counted as left.
  int left = -1;
  for (const auto& l : p.out().all())
    if (l.rfind("[console] ", 0) == 0) left = std::stoi(l.substr(10));
  ASSERT_GT(left, 0) << "no line about the commands left";
  EXPECT_EQ(p.out().count_starting("[unbanip]") + left, 3 * kPasted);
  EXPECT_LT(stopped_in, 10s);
}

}  // namespace
}  // namespace tovrik::testing
