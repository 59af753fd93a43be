#include "launcher/host/hosted_server.h"

#include <csignal>
#include <filesystem>
#include <thread>
#include <utility>

#include "launcher/host/cleaned_text.h"
#include "launcher/host/server_toml.h"
#include "platform/fs.h"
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

// Copies one output stream of the child into the log, a line at a time,
// until the stream ends. A line that is not UTF-8 is kept with U+FFFD in
// place of the bad bytes; one cut at kMaxConsoleLineBytes ends with
// kConsoleCutMark.
void read_server_stream(const std::shared_ptr<ConsoleLog>& log, platform::Fd pipe, std::string_view prefix) {
  platform::read_lines(std::move(pipe), kMaxConsoleLineBytes, [&](std::string_view bytes, bool cut) {
    std::string line(prefix);
    if (text::is_valid_utf8(bytes)) {
      line.append(bytes);
    } else {
      line += text::decode_lossy(bytes);
    }
    if (cut) line += kConsoleCutMark;
    log->push_console_line(std::move(line));
  });
}

fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  return ec ? path : out;
}

}  // namespace

HostedServer::HostedServer() : console(std::make_shared<ConsoleLog>()) {}

HostedServer::~HostedServer() { stop_hosted_server(*this); }

Status start_hosted_server(HostedServer& server, const HostServerConfig& config) {
  if (poll_server_process(server)) return Error("Dedicated server is already running.");

  const fs::path exe = resolve_server_exe(config.server_exe_path);
  if (!platform::is_file(exe)) {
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
  platform::Child started = std::move(*spawned);

  // Each reader's thread owns its pipe end from the moment it starts.
  auto give_up = [&](Error error) -> Status {
    // Without a reader the child would block on a full pipe: give it up.
    started.kill_and_reap();
    return std::move(error).context("starting output reader").context(cat("Failed to spawn ", path_text(exe)));
  };
  for (auto [pipe, prefix] : {std::pair{&started.stdout_pipe, ""}, std::pair{&started.stderr_pipe, "[stderr] "}}) {
    // Shared only so the body can be copied; the thread takes the pipe over.
    auto reader = platform::start_thread(
        "", [log = server.console, owned = std::make_shared<platform::Fd>(std::move(*pipe)), prefix = prefix] {
          read_server_stream(log, std::move(*owned), prefix);
        });
    if (!reader) return give_up(std::move(reader).error());
    reader->detach();
  }

  server.console->push_console_line(
      cat("[launcher] Started ", path_text(exe_abs), " (--config ", path_text(toml_abs), ")"));

  server.child = std::move(started);
  server.started_at = steady_clock::now();
  return {};
}

bool poll_server_process(HostedServer& server) {
  if (!server.child) return false;
  const auto status = server.child.try_reap();
  if (!status) return true;
  server.unreported_exit = platform::exit_status_text(*status);
  server.console->push_console_line("[launcher] Server exited with status: " + *server.unreported_exit);
  server.child = platform::Child();
  server.started_at.reset();
  return false;
}

Status send_console_command(HostedServer& server, std::string_view text) {
  const std::string command = cleaned_text(text);
  if (command.empty()) return {};
  if (!server.child.stdin_pipe) return Error("Server is not running.");
  const std::string line = cat(command, "\n");
  if (auto written = platform::write_all_for(server.child.stdin_pipe, line, kCommandWriteLimit); !written) {
    return written;
  }
  server.console->push_console_line(cat("> ", command));
  return {};
}

void stop_hosted_server(HostedServer& server) {
  platform::Child child = std::exchange(server.child, platform::Child());
  if (child.stdin_pipe) {
    // One attempt that never waits: a server that no longer reads is killed below.
    (void)platform::write_all_for(child.stdin_pipe, "stop\n", 0ms);
    child.stdin_pipe.reset();
  }
  if (!child) {
    server.started_at.reset();
    return;
  }
  // The server's own children are ended with it: the whole group goes, while
  // the server is not yet reaped and so the group's id cannot be another's.
  const auto deadline = steady_clock::now() + kStopGrace;
  bool clean = false;
  while (steady_clock::now() < deadline) {
    if (child.has_ended()) {
      clean = true;
      break;
    }
    std::this_thread::sleep_for(kStopPollInterval);
  }
  child.kill_and_reap();
  server.console->push_console_line(clean ? "[launcher] Dedicated server stopped cleanly."
                                          : "[launcher] Dedicated server terminated.");
  server.started_at.reset();
}

}  // namespace tovrik::launcher
