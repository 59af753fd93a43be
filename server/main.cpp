// tovrik-server: the dedicated server's entry and its main thread, from the
// command line to the exit code. Start-up runs one step per function below,
// in the order server_main calls them; then the main thread becomes the
// console until the server shuts down.
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/channel.h"
#include "platform/console_input.h"
#include "platform/stop_signals.h"
#include "platform/udp.h"
#include "proto/error.h"
#include "proto/version.h"
#include "server/config.h"
#include "server/console.h"
#include "server/db/database.h"
#include "server/log.h"
#include "server/net/autosave.h"
#include "server/net/resolver.h"
#include "server/net/worker.h"
#include "server/state.h"

namespace tovrik {
namespace {

using platform::SocketAddr;
using platform::UdpSocket;

constexpr int kSocketBufferBytes = 1 << 20;
constexpr std::chrono::milliseconds kReceiveTimeout{20};

// ---------------------------------------------------------------------------
// Command line

void print_usage() {
  write_out_line(cat("tovrik-server v", kVersion, " \u2014 Dedicated Multiplayer Server (SQLite + Lua 5.4)"));
  write_out_line("");
  write_out_line("USAGE:");
  write_out_line("  tovrik-server [OPTIONS]");
  write_out_line("");
  write_out_line("OPTIONS:");
  write_out_line("  --config <PATH>    Path to server.toml (default: server.toml; auto-created if missing)");
  write_out_line("  -h, --help         Show this help message");
  write_out_line("");
  write_out_line("CONSOLE COMMANDS (stdin):");
  write_out_line(
      "  status | players | say <msg> | kick <id> [reason] | ban <uid|id|name> [reason] | banip <ip|player> "
      "[reason] | unbanip <ip> | op/deop <target> | reload | stop");
}

struct RunOptions {
  std::string config_path = "server.toml";
};
struct ShowHelp {};
struct CommandLineError {
  std::string message;
};
using CommandLine = std::variant<RunOptions, ShowHelp, CommandLineError>;

CommandLine parse_command_line(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return ShowHelp{};
    if (arg == "--config") {
      if (i + 1 >= argc) return CommandLineError{"--config requires a file path"};
      options.config_path = argv[++i];
      continue;
    }
    return CommandLineError{cat("unknown argument: ", arg)};
  }
  return options;
}

// ---------------------------------------------------------------------------
// Socket

struct ServerSocket {
  UdpSocket socket;
  SocketAddr local_addr;
};

Result<UdpSocket> bind_first(const std::string& bind_addr) {
  auto addrs = resolve_socket_addrs(bind_addr, AF_UNSPEC);
  if (!addrs) return std::move(addrs).error();
  if (addrs->empty()) return Error("could not resolve to any addresses");
  std::optional<Error> last;
  for (const SocketAddr& addr : *addrs) {
    auto bound = UdpSocket::bind(addr);  // a failed socket is closed before the next try
    if (bound) return std::move(*bound);
    last = bound.error().root_cause();
  }
  return std::move(*last);
}

Result<ServerSocket> open_server_socket(const std::string& bind_addr) {
  auto bound = bind_first(bind_addr);
  if (!bound) return std::move(bound).error().context(cat("binding dedicated UDP socket on ", bind_addr));
  ServerSocket out{std::move(*bound), {}};
  // Bursts wait in these while the worker is busy; the system's sizes serve
  // when it refuses. ICMP port-unreachable reports never reach an unconnected
  // UDP socket's receives here.
  (void)out.socket.set_buffer_sizes(kSocketBufferBytes, kSocketBufferBytes);
  if (Status s = out.socket.set_receive_timeout(kReceiveTimeout); !s)
    return s.error().root_cause().context("setting UDP read timeout");
  auto local = out.socket.local_addr();
  if (!local) return local.error().root_cause().context("querying local UDP addr");
  out.local_addr = *local;
  return out;
}

// ---------------------------------------------------------------------------
// Database, shared state, worker

// ":memory:" (exactly) keeps the database in memory; anything else is a file,
// its folder created first. Either way it is migrated before use.
Result<Database> open_database_step(const ServerConfig& config) {
  if (config.db_path == ":memory:") return open_memory_database();
  return open_file_database(config.db_path);
}

// What the banner shows from the shared state, copied under its lock.
struct BannerFacts {
  std::string name;
  std::uint16_t max_players = 0;
  bool password_required = false;
  std::vector<std::string> resource_names;
};

BannerFacts read_banner_facts(const ServerStateHandle& state) {
  std::lock_guard lock(state->mutex);
  BannerFacts facts{state->state.name, state->state.max_players, state->state.password_required, {}};
  for (const auto& r : state->state.resources) facts.resource_names.push_back(r.name);
  return facts;
}

struct WorkerLinks {
  std::thread thread;
  Sender<ConsoleCommand> commands;
  Receiver<RuntimeReady> runtime_ready;
};

Result<WorkerLinks> start_worker(ServerConfig config, ServerSocket socket, const ServerStateHandle& state,
                                 const StopFlag& stop_flag) {
  auto [command_tx, command_rx] = make_channel<ConsoleCommand>();
  auto [ready_tx, ready_rx] = make_channel<RuntimeReady>();
  WorkerInputs inputs{std::move(ready_tx), std::move(command_rx), std::move(config), socket.local_addr,
                      state,               std::move(socket.socket), stop_flag};
  auto thread = start_server_worker(std::move(inputs));
  if (!thread) return std::move(thread).error();
  WorkerLinks links;
  links.thread = std::move(*thread);
  links.commands = std::move(command_tx);
  links.runtime_ready = std::move(ready_rx);
  return links;
}

// Blocks until the worker reports on its Lua runtime.
Status wait_for_runtime(Receiver<RuntimeReady>& runtime_ready) {
  auto message = runtime_ready.recv();
  runtime_ready.reset();
  if (!message) return std::move(message).error().context("waiting for Lua runtime initialization");
  return std::move(*message);
}

// ---------------------------------------------------------------------------

void print_banner(const SocketAddr& local_addr, const BannerFacts& facts, std::size_t relays,
                  const std::string& db_path, const std::string& resources_dir) {
  std::string resources;
  for (const std::string& name : facts.resource_names) {
    if (!resources.empty()) resources += ", ";
    resources += name;
  }
  write_out_line(cat("[tovrik-server] v", kVersion, " listening on ", local_addr.to_string(), " \u2014 '",
                     facts.name, "' (max_players=", facts.max_players,
                     ", password=", facts.password_required ? "true" : "false", ", relays=", relays, ", db='",
                     db_path, "', resources='", resources_dir, "' [", resources, "])"));
  write_out_line(
      "[tovrik-server] Type 'status', 'players', 'say <msg>', 'kick <id>', 'ban <uid|id|name>', "
      "'banip <ip|player>', 'unbanip <ip>', 'op/deop <target>', 'reload', or 'stop'.");
}

int startup_failed(const Error& e) {
  write_err_line(cat("[tovrik-server] startup failed: ", e.chain()));
  return 1;
}

int server_main(int argc, char** argv) {
  // The launcher reads this output through a pipe: every line goes out as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Before any thread exists, so that every thread inherits the blocked set.
  int signal_fd = -1;
  if (auto fd = platform::open_stop_signal_fd()) signal_fd = *fd;

  // 1. Command line.
  RunOptions options;
  {
    CommandLine cli = parse_command_line(argc, argv);
    if (std::holds_alternative<ShowHelp>(cli)) {
      print_usage();
      return 0;
    }
    if (auto* bad = std::get_if<CommandLineError>(&cli)) {
      write_err_line(cat("error: ", bad->message));
      print_usage();
      return 2;
    }
    options = std::get<RunOptions>(std::move(cli));
  }

  // 2. Configuration.
  auto loaded = load_server_config(options.config_path);
  if (!loaded) {
    write_err_line(cat("[tovrik-server] failed to load ", options.config_path, ": ", loaded.error().chain()));
    return 1;
  }
  ServerConfig config = std::move(*loaded);

  // 3. What the banner shows of the configuration.
  const std::string banner_db_path = config.db_path;
  const std::string banner_resources_dir = config.resources_dir;
  const std::size_t banner_relays = config.master_relays.size();
  normalize_config(config);

  // 4. Socket.
  auto socket = open_server_socket(config.bind_addr);
  if (!socket) return startup_failed(socket.error());
  const SocketAddr local_addr = socket->local_addr;

  // 5. Database. From here on a lock that another process holds is waited
  // for only briefly (the worker's saves keep what it did not take).
  auto database = open_database_step(config);
  if (!database) return startup_failed(database.error());
  (void)database->set_busy_timeout(kBusyTimeout);

  // 6. Shared state, which owns the database from here on.
  ServerStateHandle state = share_server_state(new_server_state(config, std::move(*database)));

  // 7 and 8. Stop flag, channels, worker thread.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto worker = start_worker(std::move(config), std::move(*socket), state, stop_flag);
  if (!worker) return startup_failed(worker.error());

  // 9. The Lua runtime's outcome.
  if (Status ready = wait_for_runtime(worker->runtime_ready); !ready) {
    worker->thread.detach();  // it ends with the process
    return startup_failed(ready.error());
  }

  // 10. Banner.
  print_banner(local_addr, read_banner_facts(state), banner_relays, banner_db_path, banner_resources_dir);

  // 11. Console, then the shutdown sequence.
  platform::ConsoleInput console_input(signal_fd);
  run_console(worker->commands, stop_flag, worker->thread, console_input);
  return 0;
}

}  // namespace
}  // namespace tovrik

int main(int argc, char** argv) { return tovrik::server_main(argc, argv); }
