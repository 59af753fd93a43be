// The operator console on standard input: one line becomes one
// ConsoleCommand, sent to the worker thread, which carries it out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/channel.h"
#include "platform/console_input.h"
#include "server/net/limits.h"

namespace tovrik {

// One parsed console line. Every text field is non-empty and trimmed.
struct ConsoleCommand {
  struct Status {
    bool operator==(const Status&) const = default;
  };
  struct Players {
    bool operator==(const Players&) const = default;
  };
  struct Say {
    std::string text;
    bool operator==(const Say&) const = default;
  };
  struct Kick {
    std::uint32_t session_id = 0;
    std::string reason;
    bool operator==(const Kick&) const = default;
  };
  struct Ban {
    std::string target;  // player UID, session id or display name
    std::string reason;
    bool operator==(const Ban&) const = default;
  };
  struct BanIp {
    std::string target;  // IP address or player
    std::string reason;
    bool operator==(const BanIp&) const = default;
  };
  struct UnbanIp {
    std::string ip;
    bool operator==(const UnbanIp&) const = default;
  };
  struct Op {
    std::string target;
    bool operator==(const Op&) const = default;
  };
  struct Deop {
    std::string target;
    bool operator==(const Deop&) const = default;
  };
  struct Reload {
    bool operator==(const Reload&) const = default;
  };
  struct Stop {
    bool operator==(const Stop&) const = default;
  };

  // Tags 0 to 10 in this order.
  using Variant = std::variant<Status, Players, Say, Kick, Ban, BanIp, UnbanIp, Op, Deop, Reload, Stop>;
  Variant command;

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(command);
  }
  bool operator==(const ConsoleCommand&) const = default;
};

// The shared stop flag: set by the console's shutdown and by the worker's
// own `stop`; read by the worker loop and the resolver thread.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The console's answer to a line it does not understand.
inline constexpr std::string_view kUnknownCommandLine =
    "[console] Unknown command. Try: status, players, say, kick, ban, banip, unbanip, op, deop, reload, stop";

// The answer to a line longer than kMaxConsoleLineBytes (net/limits.h).
inline constexpr std::string_view kLongConsoleLine =
    "[console] Line too long (more than 65536 bytes); skipped.";

// The first line of the shutdown sequence.
inline constexpr std::string_view kShuttingDownLine =
    "[tovrik-server] shutting down cleanly (autosaving SQLite & unregistering)...";

// A session id as typed: decimal digits with one optional leading "+", at
// least one digit, at most 4294967295.
std::optional<std::uint32_t> parse_session_id(std::string_view text);

// One console line (valid UTF-8) as a command; none for a blank or
// unrecognised line.
std::optional<ConsoleCommand> parse_console_line(std::string_view line);

// Reads console lines on the main thread and sends each command to the
// worker until `stop` (or a shutdown signal), then runs the shutdown
// sequence: the shutting-down line, the stop flag set, a `Stop` sent, the
// worker joined. After the end of input it waits, checking the stop flag once
// a second and still watching the signals. Returns when the worker has ended.
void run_console(const Sender<ConsoleCommand>& commands, const StopFlag& stop_flag,
                 std::thread& worker, platform::ConsoleInput& input);

}  // namespace tovrik
