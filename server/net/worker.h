// The worker thread `tovrik-server-udp`: it prepares the Lua runtime, then
// owns the socket, the runtime and every per-connection map, and loops until
// the stop flag is set: console commands, one receive and dispatch, the
// once-a-second tick, the time-out sweep, the heartbeat and the autosave.
#pragma once

#include <thread>

#include "platform/udp.h"
#include "proto/error.h"
#include "platform/channel.h"
#include "server/config.h"
#include "server/console.h"
#include "server/net/limits.h"
#include "server/state.h"

namespace tovrik {

// The outcome of preparing the Lua runtime, reported once to the main thread.
using RuntimeReady = Status;

// What the main thread hands over to the worker.
struct WorkerInputs {
  Sender<RuntimeReady> runtime_ready;
  Receiver<ConsoleCommand> commands;
  ServerConfig config;
  platform::SocketAddr local_addr;
  ServerStateHandle state;
  platform::UdpSocket socket;
  StopFlag stop_flag;
};

// The body of the worker thread.
void run_server_worker(WorkerInputs inputs);

// Starts the worker thread under its name ("spawning server worker thread").
Result<std::thread> start_server_worker(WorkerInputs inputs);

// Whole seconds from `then` to `now`; 0 when `then` lies in the future.
std::uint64_t whole_seconds_between(std::chrono::steady_clock::time_point then,
                                    std::chrono::steady_clock::time_point now);

}  // namespace tovrik
