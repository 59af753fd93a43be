// The hosted dedicated server: the child process and its console log.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.h"

namespace tovrik::launcher {

// The hosted server's output lines, shared with the reader threads.
struct ConsoleLog {
  std::mutex mutex;
  std::deque<std::string> lines;
};

// The child process started from the Host tab; dropping it stops the child.
struct HostedServer {
  HostedServer();
  HostedServer(const HostedServer&) = delete;
  HostedServer& operator=(const HostedServer&) = delete;
  ~HostedServer();

  std::optional<int> stdin_fd;
  std::optional<platform::ChildProcess> child;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::shared_ptr<ConsoleLog> console;
};

// True while the child runs; notices and logs its exit.
bool poll_server_process(HostedServer& server);
// Stops a running child ("stop", then termination) and clears the record.
void stop_hosted_server(HostedServer& server);

}  // namespace tovrik::launcher
