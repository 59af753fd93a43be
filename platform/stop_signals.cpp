/*
 * Takes stop signals synchronously instead of in handlers, which works only while they are
 * blocked. One path blocks them first and later waits in sigwaitinfo on a thread; the other blocks
 * them and opens a signalfd in one call. Both build their sets from the same tables, so blocking
 * and waiting agree on the signals.
 */
#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/threads.h"

namespace tovrik::platform {

namespace {

// The launcher's stop signals, and the server's: the same and SIGQUIT.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kServerOnlyStopSignals[] = {SIGQUIT};

template <class Fn>
void for_each_stop_signal(bool server, Fn&& fn) {
  for (int signo : kStopSignals) fn(signo);
  if (server) {
    for (int signo : kServerOnlyStopSignals) fn(signo);
  }
}

sigset_t stop_set(bool server) {
  sigset_t set;
  sigemptyset(&set);
  for_each_stop_signal(server, [&](int signo) { sigaddset(&set, signo); });
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_set(false);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<std::thread> watch_stop_signals(std::function<void(int)> on_stop) {
  return start_thread("tovrik-signals", [on_stop = std::move(on_stop)] {
    const sigset_t set = stop_set(false);
    bool stopping = false;
    for (;;) {
      const int sig = ::sigwaitinfo(&set, nullptr);
      if (sig < 0) continue;  // EINTR
      // _Exit runs no destructors or atexit handlers, so a stuck shutdown cannot hold it up; a
      // second SIGINT (2) gives code 130.
      if (stopping) std::_Exit(128 + sig);
      stopping = true;
      // Runs on this thread, so a second signal is taken only once the callback has returned.
      on_stop(sig);
    }
  });
}

Result<int> open_stop_signal_fd() {
  ignore_sigpipe();
  const sigset_t set = stop_set(true);
  // pthread_sigmask returns its error number and does not set errno.
  if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0)
    return Error(std::strerror(err), err).context("blocking shutdown signals");
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return Error(std::strerror(errno), errno).context("watching shutdown signals");
  return fd;
}

bool take_stop_signal(int signal_fd) {
  signalfd_siginfo info;
  const ssize_t n = ::read(signal_fd, &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info);
}

void let_next_stop_signal_end_process() {
  // The default actions come first: a signal already pending is delivered as soon as it is
  // unblocked, and must find them in place.
  for_each_stop_signal(true, [](int signo) { ::signal(signo, SIG_DFL); });
  const sigset_t set = stop_set(true);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace tovrik::platform
