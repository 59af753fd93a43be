#include "launcher/host/hosted_server.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "launcher/host/server_toml.h"
#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik::launcher {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStopGrace = 1500ms;
constexpr auto kStopPollInterval = 40ms;
// A console line goes into a pipe the server drains at once; a server that
// stopped reading must not freeze the window.
constexpr auto kCommandWriteLimit = 250ms;
constexpr std::size_t kReadBuffer = 8192;

// Copies one output stream of the child into the log, a line at a time,
// until the stream ends. A line that is not UTF-8 is kept with U+FFFD in
// place of the bad bytes. A line longer than kMaxConsoleLineBytes is logged
// cut, with kConsoleCutMark, and the rest of it is dropped up to its line
// feed: the reader never holds more than one bounded line, and each byte is
// looked at once.
void read_server_stream(std::shared_ptr<ConsoleLog> log, int fd, std::string_view prefix) {
  std::string pending;     // the current line so far
  bool dropping = false;   // the current line was cut: skip up to its line feed
  std::vector<char> buffer(kReadBuffer);
  auto push = [&](std::string_view bytes, bool cut) {
    std::string line(prefix);
    if (text::is_valid_utf8(bytes)) {
      line.append(bytes);
    } else {
      line += text::decode_lossy(bytes);
    }
    if (cut) line += kConsoleCutMark;
    log->push_console_line(std::move(line));
  };
  // A whole line, cut when it passes the bound.
  auto push_line = [&](std::string_view bytes) {
    if (bytes.size() <= kMaxConsoleLineBytes) return push(bytes, false);
    push(text::cut_at_boundary(bytes, kMaxConsoleLineBytes), true);
  };
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of stream, or an error, which ends it too
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      if (!dropping) {
        // One byte more than the bound: a carriage return before the line feed.
        const std::size_t room = kMaxConsoleLineBytes + 1 - pending.size();
        if (piece.size() > room) {
          // A few bytes more, so the cut can fall on a character boundary.
          pending.append(piece.substr(0, room + 3));
          push(text::cut_at_boundary(pending, kMaxConsoleLineBytes), true);
          pending.clear();
          dropping = true;
        } else {
          pending.append(piece);
        }
      }
      if (lf == std::string_view::npos) break;
      if (!dropping) {
        std::string_view line = pending;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        push_line(line);
      }
      pending.clear();
      dropping = false;
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!pending.empty() && !dropping) push_line(pending);  // a last line without its line feed
  ::close(fd);
}

void read_server_stdout(std::shared_ptr<ConsoleLog> log, int fd) { read_server_stream(std::move(log), fd, ""); }
void read_server_stderr(std::shared_ptr<ConsoleLog> log, int fd) {
  read_server_stream(std::move(log), fd, "[stderr] ");
}

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  return ec ? path : out;
}

// Reaps the released children that have ended since.
void reap_released(HostedServer& server) {
  std::erase_if(server.released, [](pid_t pid) { return platform::try_reap(pid).has_value(); });
}

void end_child(HostedServer& server) {
  server.child.reset();
  server.started_at.reset();
  platform::close_fd(server.stdin_pipe);
}

}  // namespace

ConsoleLog::ConsoleLog() { lines_.reserve(kInitialRoom); }

void ConsoleLog::push_console_line(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() < kMaxLines) {
    lines_.push_back(std::move(line));
    return;
  }
  lines_[oldest_] = std::move(line);
  oldest_ = (oldest_ + 1) % kMaxLines;
}

void ConsoleLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();  // keeps the room it has
  oldest_ = 0;
}

std::vector<std::string> ConsoleLog::copy_lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) out.push_back(lines_[(oldest_ + i) % lines_.size()]);
  return out;
}

std::size_t ConsoleLog::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

HostedServer::HostedServer() : console(std::make_shared<ConsoleLog>()) {}

HostedServer::HostedServer(HostedServer&& other) noexcept
    : stdin_pipe(std::exchange(other.stdin_pipe, -1)),
      child(std::exchange(other.child, std::nullopt)),
      started_at(std::exchange(other.started_at, std::nullopt)),
      console(std::move(other.console)),
      unreported_exit(std::exchange(other.unreported_exit, std::nullopt)),
      released(std::move(other.released)) {}

HostedServer& HostedServer::operator=(HostedServer&& other) noexcept {
  if (this != &other) {
    stop_hosted_server(*this);
    reap_released(*this);
    stdin_pipe = std::exchange(other.stdin_pipe, -1);
    child = std::exchange(other.child, std::nullopt);
    started_at = std::exchange(other.started_at, std::nullopt);
    console = std::move(other.console);
    unreported_exit = std::exchange(other.unreported_exit, std::nullopt);
    released = std::move(other.released);
  }
  return *this;
}

HostedServer::~HostedServer() {
  stop_hosted_server(*this);
  reap_released(*this);
}

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.code) {
    const auto code = static_cast<std::uint32_t>(*status.code);
    if (code & 0x80000000u) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
      return cat("exit code: ", hex);
    }
    return cat("exit code: ", code);
  }
  if (status.signal) return cat("signal ", *status.signal);
  return "unknown";
}

Status start_hosted_server(HostedServer& server, const HostServerConfig& config) {
  if (poll_server_process(server)) return Error("Dedicated server is already running.");

  const fs::path exe = resolve_server_exe(config.server_exe_path);
  if (!names_regular_file(exe)) {
    return Error(cat("Dedicated server binary not found at ", path_text(exe),
                     ". Build or place tovrik-server next to the launcher."));
  }
  fs::path folder = exe.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path toml = resolve_server_toml_path(config);

  if (auto made = create_parent_folders(toml); !made) return made;
  if (auto written = write_server_toml(toml, render_server_toml(config)); !written) {
    return std::move(written).error().context(cat("Failed to write ", path_text(toml)));
  }

  // The child runs in the executable's folder: relative paths would point
  // elsewhere from there, and a bare name would be looked up on PATH.
  const fs::path exe_abs = absolute_path(exe);
  const fs::path toml_abs = absolute_path(toml);
  platform::ignore_sigpipe();
  platform::SpawnOptions options;
  options.argv = {exe_abs.native(), "--config", toml_abs.native()};
  options.working_dir = absolute_path(folder).native();
  options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = true;
  // A group of its own, so that a stop reaches what the server started too;
  // and SIGTERM (the server's final save still happens) when the launcher
  // ends without stopping it (killed, crashed).
  options.new_process_group = true;
  options.parent_death_signal = SIGTERM;
  auto spawned = platform::spawn_process(options);
  if (!spawned) return std::move(spawned).error().context(cat("Failed to spawn ", path_text(exe)));
  platform::ChildProcess started = *spawned;

  // The readers' threads own their pipe ends from the moment they start.
  auto give_up = [&](Error error) -> Status {
    // Without a reader the child would block on a full pipe: give it up.
    platform::signal_process(started.pid, SIGKILL, /*group=*/true);
    platform::wait_reap(started.pid);
    platform::close_fd(started.stdin_fd);
    platform::close_fd(started.stdout_fd);
    platform::close_fd(started.stderr_fd);
    return std::move(error).context("starting output reader").context(cat("Failed to spawn ", path_text(exe)));
  };
  auto out = platform::start_thread(
      "", [log = server.console, fd = started.stdout_fd] { read_server_stdout(log, fd); });
  if (!out) return give_up(std::move(out).error());
  started.stdout_fd = -1;
  out->detach();
  auto err = platform::start_thread(
      "", [log = server.console, fd = started.stderr_fd] { read_server_stderr(log, fd); });
  if (!err) return give_up(std::move(err).error());
  started.stderr_fd = -1;
  err->detach();

  server.console->push_console_line(
      cat("[launcher] Started ", path_text(exe_abs), " (--config ", path_text(toml_abs), ")"));

  if (server.child) server.released.push_back(*server.child);
  platform::close_fd(server.stdin_pipe);
  server.child = started.pid;
  server.stdin_pipe = started.stdin_fd;
  server.started_at = steady_clock::now();
  return {};
}

bool poll_server_process(HostedServer& server) {
  reap_released(server);
  if (!server.child) return false;
  const auto status = platform::try_reap(*server.child);
  if (!status) return true;
  server.unreported_exit = exit_status_text(*status);
  server.console->push_console_line("[launcher] Server exited with status: " + *server.unreported_exit);
  end_child(server);
  return false;
}

Status send_console_command(HostedServer& server, std::string_view text) {
  const std::string valid = text::decode_lossy(text);
  const std::string_view command = text::trim(valid);
  if (command.empty()) return {};
  if (server.stdin_pipe < 0) return Error("Server is not running.");
  const std::string line = cat(command, "\n");
  if (auto written = platform::write_all_for(server.stdin_pipe, line, kCommandWriteLimit); !written) {
    return written;
  }
  server.console->push_console_line(cat("> ", command));
  return {};
}

void stop_hosted_server(HostedServer& server) {
  if (server.stdin_pipe >= 0) {
    // One attempt that never waits: a server that no longer reads is killed below.
    (void)platform::write_all_for(server.stdin_pipe, "stop\n", 0ms);
    platform::close_fd(server.stdin_pipe);
  }
  const std::optional<pid_t> child = std::exchange(server.child, std::nullopt);
  if (!child) {
    server.started_at.reset();
    return;
  }
  // The server's own children are ended with it: the whole group goes, while
  // the server is not yet reaped and so the group's id cannot be another's.
  const auto deadline = steady_clock::now() + kStopGrace;
  bool clean = false;
  while (steady_clock::now() < deadline) {
    if (platform::has_ended(*child)) {
      clean = true;
      break;
    }
    std::this_thread::sleep_for(kStopPollInterval);
  }
  platform::signal_process(*child, SIGKILL, /*group=*/true);
  platform::wait_reap(*child);
  server.console->push_console_line(clean ? "[launcher] Dedicated server stopped cleanly."
                                          : "[launcher] Dedicated server terminated.");
  server.started_at.reset();
}

}  // namespace tovrik::launcher
