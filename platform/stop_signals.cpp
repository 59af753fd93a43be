#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "platform/threads.h"

namespace tovrik::platform {

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<std::thread> watch_stop_signals(std::function<void(int)> on_stop) {
  return start_thread("tovrik-signals", [on_stop = std::move(on_stop)] {
    const sigset_t set = stop_set();
    bool stopping = false;
    for (;;) {
      const int sig = ::sigwaitinfo(&set, nullptr);
      if (sig < 0) continue;  // EINTR
      if (stopping) std::_Exit(128 + sig);
      stopping = true;
      on_stop(sig);
    }
  });
}

}  // namespace tovrik::platform
