// Starting threads: a refused start is an error value, a started thread runs
// its body under its name.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root is not held to RLIMIT_NPROC: run the attempt as an ordinary user.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(4);
    auto thread = tovrik::platform::start_thread("tovrik-refused", [] {});
    if (thread) {
      thread->join();
      ::_exit(5);
    }
    const std::string chain = thread.error().chain();
    ::_exit(chain.rfind("starting thread tovrik-refused: ", 0) == 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
