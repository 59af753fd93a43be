/*
 * Waits with poll on standard input and the stop-signal descriptor together, so one thread can
 * serve both. wait() says which is ready; after Input the caller calls read(), which appends to
 * the caller's buffer. wait_for_signal() leaves standard input alone and watches for a signal
 * until a deadline.
 */
#include "platform/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/stop_signals.h"

namespace tovrik::platform {

using namespace std::chrono_literals;

ConsoleInput::ConsoleInput(int signal_fd) : input_fd_(STDIN_FILENO), signal_fd_(signal_fd) {}

ConsoleEvent ConsoleInput::wait() {
  for (;;) {
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    const nfds_t count = signal_fd_ >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return ConsoleEvent::Failed;
    }
    // Tested before input, so a stop signal wins when both are ready; if none is taken, the input
    // checks still run.
    if (count == 2 && (fds[1].revents & POLLIN) && take_stop_signal(signal_fd_)) return ConsoleEvent::Signal;
    if (fds[0].revents & POLLNVAL) return ConsoleEvent::NoInput;
    // Hang-up and error bits count as Input too, so that read() reports the end or the failure.
    if (fds[0].revents != 0) return ConsoleEvent::Input;
  }
}

InputRead ConsoleInput::read(std::string& pending) {
  char buf[4096];
  const ssize_t n = ::read(input_fd_, buf, sizeof buf);
  if (n > 0) {
    pending.append(buf, static_cast<std::size_t>(n));
    return InputRead::Bytes;
  }
  if (n == 0 || errno == EBADF) return InputRead::End;
  if (errno == EINTR || errno == EAGAIN) return InputRead::Nothing;
  return InputRead::Failed;
}

bool ConsoleInput::wait_for_signal(std::chrono::milliseconds timeout) {
  if (signal_fd_ < 0) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever.
    if (left.count() < 0) left = 0ms;
    pollfd fd{signal_fd_, POLLIN, 0};
    const int r = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (r > 0 && (fd.revents & POLLIN) && take_stop_signal(signal_fd_)) return true;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace tovrik::platform
