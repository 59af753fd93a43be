// The dedicated server the launcher hosts: the child process, its console
// log (fed by one reader thread per output stream), console commands and the
// stop. Everything on HostedServer runs on the UI thread; the log is shared
// with the readers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/host/console_log.h"
#include "launcher/model/records.h"
#include "platform/process.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The hosted child (empty while idle) and the log that outlives it. Neither
// copied nor moved: the window holds the one there is.
struct HostedServer {
  HostedServer();
  HostedServer(const HostedServer&) = delete;
  HostedServer& operator=(const HostedServer&) = delete;
  // Stops a running child first (see stop_hosted_server).
  ~HostedServer();

  // The running child; its stdin_pipe is the server's console input (its
  // output pipes belong to the reader threads).
  platform::Child child;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::shared_ptr<ConsoleLog> console;
  // The exit-status text of a child that ended on its own (seen by a poll,
  // not by a stop), until the window has told the player.
  std::optional<std::string> unreported_exit;
};

// Starts `config` (the caller's own copy of the settings): checks that no
// child runs, resolves the executable and the configuration path, writes
// server.toml, starts the server with "--config <path>" in the executable's
// folder and a reader thread per output stream. The server leads a process
// group of its own and gets SIGTERM should the launcher's main thread end
// without stopping it. The error's display text is what the player sees.
Status start_hosted_server(HostedServer& server, const HostServerConfig& config);

// True while the child runs; logs its exit once, when first seen, and keeps
// its status text (platform::exit_status_text) in `unreported_exit`.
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
