#include "server/net/worker.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "server/log.h"
#include "server/lua/events.h"
#include "server/lua/resources.h"
#include "server/lua/runtime.h"
#include "server/net/account_gate.h"
#include "server/net/autosave.h"
#include "server/net/ban_list.h"
#include "server/net/console_exec.h"
#include "server/net/dispatch.h"
#include "server/net/heartbeat.h"
#include "server/net/password_digest.h"
#include "server/net/resolver.h"
#include "server/net/script_actions.h"
#include "server/net/server_id.h"
#include "server/net/session_end.h"
#include "server/net/udp_server.h"
#include "server/net/unproven_peers.h"

namespace tovrik {
namespace {

constexpr std::uint64_t kTickSecs = 1;
constexpr std::uint64_t kSweepSecs = 2;

void sweep_timed_out_sessions(UdpServer& server, Instant now) {
  std::vector<std::uint32_t> timed_out;
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [id, session] : server.state->state.sessions)
      if (whole_seconds_between(session.last_seen, now) >= server.config.peer_timeout_secs)
        timed_out.push_back(id);
  }
  // Joins whose address never spoke hold no place for long.
  drop_silent_unproven_joins(server, now);
  for (std::uint32_t id : timed_out) {
    (void)disconnect_player(server, id, kReasonTimedOut, false);
    apply_script_actions(server);
  }
}

// Carries out the queued console commands, at most kConsoleCommandsPerStep of
// them, so that a long paste shares the worker with the players. True when
// it stopped at that bound: more may wait.
bool run_queued_commands(UdpServer& server, const Receiver<ConsoleCommand>& commands, std::atomic<bool>& stop) {
  for (std::size_t n = 0; n < kConsoleCommandsPerStep; ++n) {
    auto command = commands.try_recv();
    if (!command) return false;
    execute_console_command(server, std::move(*command), stop);
    if (stop.load()) return false;
  }
  return true;
}

// The console sets the stop flag before its Stop reaches the queue, so lines
// typed just before `stop` may still be waiting: they are carried out in
// order, up to that Stop, as many as kConsoleCommandsAtShutdown; the rest
// are dropped with one line, so that the final save is not held up.
void run_commands_left_at_stop(UdpServer& server, const Receiver<ConsoleCommand>& commands,
                               std::atomic<bool>& stop) {
  std::size_t carried_out = 0;
  std::size_t dropped = 0;
  while (auto command = commands.try_recv()) {
    if (command->is<ConsoleCommand::Stop>()) break;
    if (carried_out == kConsoleCommandsAtShutdown) {
      ++dropped;
      continue;
    }
    execute_console_command(server, std::move(*command), stop);
    ++carried_out;
  }
  if (dropped > 0)
    log_line(server.state, cat("[console] ", dropped, " queued console command(s) not carried out: stopping"));
}

void raise_tick(UdpServer& server, double dt) {
  const lua::EventArg args[] = {dt};
  (void)lua::emit_event(server.runtime, "tick", args);
  apply_script_actions(server);
}

}  // namespace

std::uint64_t whole_seconds_between(Instant then, Instant now) {
  if (now <= then) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

void run_server_worker(WorkerInputs in) {
  // Prepare the Lua runtime on this thread and report the outcome.
  auto runtime = lua::prepare_lua_runtime(in.state, in.config.resources_dir, in.config.lua_instruction_limit,
                                          in.config.lua_memory_limit_mb);
  if (!runtime) {
    (void)in.runtime_ready.send(std::move(runtime).error());
    return;
  }
  if (auto loaded = lua::load_resources(*runtime); !loaded) {
    (void)in.runtime_ready.send(std::move(loaded).error());
    return;
  }
  (void)in.runtime_ready.send(Status{});

  UdpServer server;
  server.config = std::move(in.config);
  server.runtime = std::move(runtime).value();
  server.local_addr = in.local_addr;
  server.socket = std::move(in.socket);
  server.state = in.state;
  server.password_digest = compute_password_digest(server.config.password);
  server.server_id = derive_server_id(server.config.server_id, server.config.name, server.config.bind_addr,
                                      server.config.public_addr);
  load_ban_list(server);

  MasterRelayEntries relays = split_master_relays(server.config.master_relays);
  server.relay_addrs = std::make_shared<RelayAddrs>(relays.literals);
  if (!relays.host_names.empty()) {
    if (auto started = start_relay_resolver(relays.literals, relays.host_names, server.local_addr.family(),
                                            in.stop_flag, server.relay_addrs);
        !started) {
      log_line(server.state, cat("[server] ", started.error().chain(),
                                 " (master relays given by host name are not used)"));
    }
  }

  send_heartbeat(server);

  Instant last_heartbeat = Clock::now();
  Instant last_autosave = Clock::now();
  Instant last_tick = Clock::now();
  Instant last_sweep = Clock::now();

  std::array<std::uint8_t, wire::kReceiveBuffer> buffer{};
  std::atomic<bool>& stop = *in.stop_flag;
  while (!stop.load()) {
    // With commands still queued the receive does not wait, so that they go
    // on at once between datagrams.
    const bool more_commands = run_queued_commands(server, in.commands, stop);
    if (stop.load()) break;
    apply_account_results(server);

    if (auto got = server.socket.receive(buffer, !more_commands);
        got && got->status == platform::RecvStatus::Datagram) {
      dispatch_datagram(server, got->from, wire::ByteView(buffer.data(), got->length), Clock::now());
    }

    const Instant now = Clock::now();
    if (whole_seconds_between(last_tick, now) >= kTickSecs) {
      raise_tick(server, std::chrono::duration<double>(now - last_tick).count());
      last_tick = now;
    }
    if (whole_seconds_between(last_sweep, now) >= kSweepSecs) {
      sweep_timed_out_sessions(server, now);
      last_sweep = now;
    }
    if (whole_seconds_between(last_heartbeat, now) >= server.config.heartbeat_secs) {
      send_heartbeat(server);
      last_heartbeat = now;
    }
    if (whole_seconds_between(last_autosave, now) >= server.config.autosave_secs) {
      autosave_players(server.state);
      last_autosave = now;
    }
    // The sessions that ended in this step are saved together.
    write_held_saves(server.state);
  }

  run_commands_left_at_stop(server, in.commands, stop);
  final_save_players(server.state);
  send_unregister(server);
}

Result<std::thread> start_server_worker(WorkerInputs inputs) {
  // The inputs hold the socket and the channels, which only move: the body
  // takes them from a shared holder.
  auto held = std::make_shared<WorkerInputs>(std::move(inputs));
  auto started = platform::start_thread("tovrik-server-udp", [held] { run_server_worker(std::move(*held)); });
  if (!started) return started.error().root_cause().context("spawning server worker thread");
  return std::move(*started);
}

}  // namespace tovrik
