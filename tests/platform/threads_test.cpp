// Starting threads: a refused start is an error value, a started thread runs
// its body under its name.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <string>

#include "tests/support/unit/processes.h"

namespace {

TEST(Threads, StartedThreadRunsItsBodyUnderItsName) {
  std::string seen;
  auto thread = tovrik::platform::start_thread("tovrik-test-worker", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(thread) << thread.error().chain();
  thread->join();
  EXPECT_EQ(seen, "tovrik-test-wor");
}

// With no process left under RLIMIT_NPROC the system refuses the thread; the
// caller gets the reason instead of std::system_error ending the program.
TEST(Threads, ARefusedStartIsAnErrorValue) {
  // Root is not held to RLIMIT_NPROC: run the attempt as an ordinary user.
  const int code = tovrik::testing::exit_code_as_ordinary_user([] {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 4;
    auto thread = tovrik::platform::start_thread("tovrik-refused", [] {});
    if (thread) {
      thread->join();
      return 5;
    }
    const std::string chain = thread.error().chain();
    return chain.rfind("starting thread tovrik-refused: ", 0) == 0 ? 0 : 6;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
