#include "server/console.h"

#include <chrono>

#include "platform/stop_signals.h"
#include "proto/text.h"
#include "server/log.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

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
  explicit ConsoleReader(platform::ConsoleInput& input) : input_(input) {}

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

      switch (input_.wait()) {
        case platform::ConsoleEvent::Failed: return InputEvent::ReadFailed;
        case platform::ConsoleEvent::Signal: return InputEvent::Signal;
        case platform::ConsoleEvent::NoInput: ended_ = true; continue;  // no standard input at all
        case platform::ConsoleEvent::Input: break;
      }
      switch (input_.read(pending_)) {
        case platform::InputRead::End: ended_ = true; break;
        case platform::InputRead::Failed: return InputEvent::ReadFailed;
        case platform::InputRead::Bytes:
        case platform::InputRead::Nothing: break;
      }
    }
  }

  // Waits up to `timeout`; true when a shutdown signal arrived meanwhile.
  bool wait_for_signal(std::chrono::milliseconds timeout) { return input_.wait_for_signal(timeout); }

 private:
  platform::ConsoleInput& input_;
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
  if (after_signal) platform::let_next_stop_signal_end_process();
  if (worker.joinable()) worker.join();
}

}  // namespace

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
                 platform::ConsoleInput& input) {
  ConsoleReader reader(input);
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
