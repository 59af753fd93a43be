// Runs the built tovrik-server as a child process: its standard input is a
// pipe the test writes to (or nothing), its standard output and error are
// collected line by line by two reader threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/unit/files.h"

namespace tovrik::testing {

using namespace std::chrono_literals;

enum class StdinMode {
  Pipe,    // a pipe the test writes to and may close
  Null,    // /dev/null: the input ends at once
  Closed,  // no standard input at all (descriptor 0 closed)
};

// The built tovrik-server binary.
std::string server_binary();

struct ServerProcessOptions {
  std::vector<std::string> args;      // after the program name
  std::filesystem::path working_dir;  // empty: the test's own
  StdinMode stdin_mode = StdinMode::Pipe;
  std::string binary;                 // empty: the built tovrik-server
};

// How the process ended.
struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;
  bool operator==(const ExitStatus&) const = default;
};
inline ExitStatus exited_with(int code) { return {true, code, 0}; }
inline ExitStatus killed_by(int signal) { return {false, 0, signal}; }
std::string describe(const ExitStatus& status);

// One collected output stream.
class LineLog {
 public:
  void add(std::string line);
  void finish();  // the stream has ended
  // The next line not yet taken, waiting up to `timeout`.
  std::optional<std::string> next(std::chrono::milliseconds timeout);
  // Takes lines until one satisfies `pred` and returns it (none on time-out
  // or once the stream has ended without one).
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds timeout);
  // Waits until the stream has ended (true) or the time is up.
  bool wait_finished(std::chrono::milliseconds timeout);
  std::vector<std::string> all() const;  // every line so far, taken or not
  // How many lines so far (taken or not) satisfy `pred`; start with `prefix`.
  int count(const std::function<bool(const std::string&)>& pred) const;
  int count_starting(std::string_view prefix) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t taken_ = 0;
  bool finished_ = false;
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerProcessOptions options);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Kills a process still running and reaps it.
  ~ServerProcess();

  pid_t pid() const { return pid_; }

  // Writes bytes to standard input as they are; false when it is closed.
  bool write_stdin(std::string_view bytes);
  bool send_line(std::string_view line) { return write_stdin(std::string(line) + "\n"); }
  void close_stdin();

  LineLog& out() { return out_; }
  LineLog& err() { return err_; }

  // Waits for the start-up banner and returns the address in it ("ip:port").
  std::optional<std::string> wait_listening(std::chrono::milliseconds timeout = 10s);
  // The port of the address wait_listening returned.
  static std::optional<std::uint16_t> port_of(std::string_view address);

  // Waits up to `timeout` for the process to end.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  void signal(int signo);
  void kill();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<ExitStatus> status_;
  LineLog out_;
  LineLog err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// A server.toml for tests: bound to 127.0.0.1 on a port the system picks, no
// master relays, the database in memory; `entries` (key, TOML value) add keys
// or replace those three.
std::string test_server_toml(const std::vector<std::pair<std::string, std::string>>& entries = {});

}  // namespace tovrik::testing
