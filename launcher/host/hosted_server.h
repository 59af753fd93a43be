// The dedicated server the launcher hosts: the child process, its console
// log (fed by one reader thread per output stream), console commands and the
// stop. Everything on HostedServer runs on the UI thread; the log is shared
// with the readers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/model/records.h"
#include "platform/process.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The longest console line kept: a longer one is cut there (on a character
// boundary) and ends with kConsoleCutMark. A line of this length still draws
// within the toolkit's 16-bit vertex index limit.
inline constexpr std::size_t kMaxConsoleLineBytes = 4096;
inline constexpr std::string_view kConsoleCutMark = "\u2026 [line cut]";

// The hosted server's output as the Host tab shows it: at most 800 lines,
// the oldest dropped first. Any thread may use it.
class ConsoleLog {
 public:
  static constexpr std::size_t kMaxLines = 800;
  static constexpr std::size_t kInitialRoom = 256;

  ConsoleLog();
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;

  // Appends a line, first dropping the oldest when the log is full.
  void push_console_line(std::string line);
  void clear();
  // Every line, oldest first, copied so nothing is held while drawing.
  std::vector<std::string> copy_lines() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // A ring once full: `oldest_` is where the next push overwrites.
  std::vector<std::string> lines_;
  std::size_t oldest_ = 0;
};

// The hosted child (absent while idle) and the log that outlives it.
struct HostedServer {
  HostedServer();
  HostedServer(const HostedServer&) = delete;
  HostedServer& operator=(const HostedServer&) = delete;
  HostedServer(HostedServer&& other) noexcept;
  HostedServer& operator=(HostedServer&& other) noexcept;
  // Stops a running child first (see stop_hosted_server).
  ~HostedServer();

  int stdin_pipe = -1;              // write end of the child's standard input; -1 when none
  std::optional<pid_t> child;       // the running child
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::shared_ptr<ConsoleLog> console;
  // The exit-status text of a child that ended on its own (seen by a poll,
  // not by a stop), until the window has told the player.
  std::optional<std::string> unreported_exit;
  // Children given up while still running (a start over a child whose state
  // could not be read); reaped without waiting once they have ended.
  std::vector<pid_t> released;
};

// "exit code: 3", "exit code: 0xc0000005" (bit 31 set), "signal 9".
std::string exit_status_text(const platform::ExitStatus& status);

// Starts `config` (the caller's own copy of the settings): checks that no
// child runs, resolves the executable and the configuration path, writes
// server.toml, starts the server with "--config <path>" in the executable's
// folder and a reader thread per output stream. The server leads a process
// group of its own and gets SIGTERM should the launcher's main thread end
// without stopping it. The error's display text is what the player sees.
Status start_hosted_server(HostedServer& server, const HostServerConfig& config);

// True while the child runs; logs its exit once, when first seen, and keeps
// its status text in `unreported_exit`.
bool poll_server_process(HostedServer& server);

// Writes one trimmed console line to the child and echoes it with "> ". A
// blank text does nothing.
Status send_console_command(HostedServer& server, std::string_view text);

// Asks the child to stop ("stop" on its input, which is then closed), waits
// up to 1.5 s for it, then kills it; either way whatever else runs in its
// process group (programs the server started) is killed. Leaves the server
// idle.
void stop_hosted_server(HostedServer& server);

}  // namespace tovrik::launcher
