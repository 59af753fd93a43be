#include "server/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "proto/text.h"
#include "server/log.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

// The signals that stop the server with its final save: SIGTERM and SIGINT;
// SIGHUP, which a closed terminal or SSH session sends; and SIGQUIT, whose
// core dump comes only with a second one during the shutdown.
constexpr int kShutdownSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

sigset_t shutdown_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kShutdownSignals) sigaddset(&set, signo);
  return set;
}

// From now on a further shutdown signal takes its default action at once
// (the end of the process, with a core dump for SIGQUIT).
void let_next_signal_end_process() {
  for (int signo : kShutdownSignals) ::signal(signo, SIG_DFL);
  sigset_t set = shutdown_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

enum class InputEvent {
  Line,        // a whole line of valid UTF-8
  BadLine,     // a line that is not valid UTF-8 (consumed and dropped)
  LongLine,    // a line longer than kMaxConsoleLineBytes (dropped; the rest of it is skipped)
  ReadFailed,  // reading standard input failed
  EndOfInput,  // nothing more will come
  Signal,      // a shutdown signal
};

// Splits standard input into lines while watching the shutdown signals.
class ConsoleReader {
 public:
  explicit ConsoleReader(const ConsoleInputs& inputs) : inputs_(inputs) {}

  InputEvent next(std::string& line) {
    for (;;) {
      if (skipping_) {
        // The rest of a refused line, up to its line feed.
        if (auto pos = pending_.find('\n'); pos != std::string::npos) {
          pending_.erase(0, pos + 1);
          skipping_ = false;
        } else {
          pending_.clear();
        }
        scanned_ = 0;
      }
      if (auto pos = pending_.find('\n', scanned_); pos != std::string::npos) {
        if (pos > kMaxConsoleLineBytes) {
          pending_.erase(0, pos + 1);
          scanned_ = 0;
          return InputEvent::LongLine;
        }
        line.assign(pending_, 0, pos + 1);
        pending_.erase(0, pos + 1);
        scanned_ = 0;
        return text::is_valid_utf8(line) ? InputEvent::Line : InputEvent::BadLine;
      }
      scanned_ = pending_.size();
      if (pending_.size() > kMaxConsoleLineBytes) {
        pending_.clear();
        scanned_ = 0;
        skipping_ = true;
        return InputEvent::LongLine;
      }
      if (ended_) {
        if (pending_.empty()) return InputEvent::EndOfInput;
        // A last line without a line end.
        line = std::move(pending_);
        pending_.clear();
        scanned_ = 0;
        return text::is_valid_utf8(line) ? InputEvent::Line : InputEvent::BadLine;
      }

      pollfd fds[2] = {{inputs_.input_fd, POLLIN, 0}, {inputs_.signal_fd, POLLIN, 0}};
      const nfds_t count = inputs_.signal_fd >= 0 ? 2 : 1;
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        return InputEvent::ReadFailed;
      }
      if (count == 2 && (fds[1].revents & POLLIN) && take_signal()) return InputEvent::Signal;
      if (fds[0].revents & POLLNVAL) {
        ended_ = true;  // no standard input at all
        continue;
      }
      if (fds[0].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(inputs_.input_fd, buf, sizeof buf);
      if (n > 0) {
        pending_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        ended_ = true;
      } else if (errno == EBADF) {
        ended_ = true;
      } else if (errno != EINTR && errno != EAGAIN) {
        return InputEvent::ReadFailed;
      }
    }
  }

  // Waits up to `timeout`; true when a shutdown signal arrived meanwhile.
  bool wait_for_signal(std::chrono::milliseconds timeout) {
    if (inputs_.signal_fd < 0) {
      ::usleep(static_cast<useconds_t>(timeout.count() * 1000));
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) left = 0ms;
      pollfd fd{inputs_.signal_fd, POLLIN, 0};
      int r = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (r > 0 && (fd.revents & POLLIN) && take_signal()) return true;
      if (r < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

 private:
  bool take_signal() {
    signalfd_siginfo info;
    ssize_t n = ::read(inputs_.signal_fd, &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info);
  }

  ConsoleInputs inputs_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
  bool skipping_ = false;    // the bytes up to the next line feed belong to a refused line
  bool ended_ = false;
};

void shut_down(const Sender<ConsoleCommand>& commands, const StopFlag& stop_flag, std::thread& worker,
               bool after_signal) {
  write_out_line(kShuttingDownLine);
  stop_flag->store(true);
  (void)commands.send(ConsoleCommand{ConsoleCommand::Stop{}});
  // The final save is under way; one more signal means "now".
  if (after_signal) let_next_signal_end_process();
  if (worker.joinable()) worker.join();
}

}  // namespace

Result<int> open_shutdown_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set = shutdown_signals();
  if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0)
    return Error(std::strerror(err), err).context("blocking shutdown signals");
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return Error(std::strerror(errno), errno).context("watching shutdown signals");
  return fd;
}

std::optional<std::uint32_t> parse_session_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<ConsoleCommand> parse_console_line(std::string_view line) {
  using C = ConsoleCommand;
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  std::string_view word_text, rest;
  text::split_first_word(trimmed, word_text, rest);
  const std::string word = text::ascii_lower(word_text);
  std::string_view arg, tail;
  text::split_first_word(rest, arg, tail);
  auto or_default = [](std::string_view given, std::string_view fallback) {
    return std::string(given.empty() ? fallback : given);
  };

  if (word == "status") return C{C::Status{}};
  if (word == "players" || word == "list") return C{C::Players{}};
  if (word == "say" || word == "broadcast") {
    if (rest.empty()) return std::nullopt;
    return C{C::Say{std::string(rest)}};
  }
  if (word == "kick") {
    auto id = parse_session_id(arg);
    if (!id) return std::nullopt;
    return C{C::Kick{*id, or_default(tail, "Kicked by console")}};
  }
  if (word == "ban") {
    if (arg.empty()) return std::nullopt;
    return C{C::Ban{std::string(arg), or_default(tail, "Banned by console")}};
  }
  if (word == "banip") {
    if (arg.empty()) return std::nullopt;
    return C{C::BanIp{std::string(arg), or_default(tail, "IP banned by console")}};
  }
  if (word == "unbanip") {
    if (arg.empty()) return std::nullopt;
    return C{C::UnbanIp{std::string(arg)}};
  }
  if (word == "op") {
    if (arg.empty()) return std::nullopt;
    return C{C::Op{std::string(arg)}};
  }
  if (word == "deop") {
    if (arg.empty()) return std::nullopt;
    return C{C::Deop{std::string(arg)}};
  }
  if (word == "reload") return C{C::Reload{}};
  if (word == "stop" || word == "quit" || word == "exit") return C{C::Stop{}};
  return std::nullopt;
}

void run_console(const Sender<ConsoleCommand>& commands, const StopFlag& stop_flag, std::thread& worker,
                 const ConsoleInputs& inputs) {
  ConsoleReader reader(inputs);
  std::string line;
  for (;;) {
    switch (reader.next(line)) {
      case InputEvent::Signal:
        shut_down(commands, stop_flag, worker, true);
        return;
      case InputEvent::LongLine:
        write_out_line(kLongConsoleLine);
        break;
      case InputEvent::BadLine:
      case InputEvent::ReadFailed:
        if (reader.wait_for_signal(250ms)) {
          shut_down(commands, stop_flag, worker, true);
          return;
        }
        break;
      case InputEvent::EndOfInput:
        // Nothing more can be read: keep serving until the worker stops on
        // its own or a shutdown signal comes.
        for (;;) {
          if (stop_flag->load()) {
            shut_down(commands, stop_flag, worker, false);
            return;
          }
          if (reader.wait_for_signal(1000ms)) {
            shut_down(commands, stop_flag, worker, true);
            return;
          }
        }
      case InputEvent::Line: {
        auto command = parse_console_line(line);
        if (!command) {
          if (!text::trim(line).empty()) write_out_line(kUnknownCommandLine);
          break;
        }
        const bool stop = command->is<ConsoleCommand::Stop>();
        (void)commands.send(std::move(*command));  // a worker that has ended drops it
        if (stop) {
          shut_down(commands, stop_flag, worker, false);
          return;
        }
        break;
      }
    }
  }
}

}  // namespace tovrik
