// A running tovrik-server for end-to-end tests: a temporary folder with its
// server.toml (bound to 127.0.0.1 on a port the system picks, no master
// relays), optional Lua resources and database file, the process started in
// that folder and waited for until its banner names the port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/db/database.h"
#include "tests/server/fixtures/test_resources.h"
#include "tests/support/e2e/server_process.h"
#include "tests/support/unit/test_client.h"

namespace tovrik::testing {

struct TestServerOptions {
  // server.toml keys (key, TOML value) added to or replacing the test defaults.
  std::vector<std::pair<std::string, std::string>> toml{};
  std::vector<TestResource> resources{};
  // Keep the database in a file (`db_path()`) instead of in memory.
  bool file_database = false;
  // Runs on that file's database before the server starts (implies a file).
  std::function<void(Database&)> prepare_database{};
  // Runs on the server's folder (server.toml and resources written) before
  // the server starts.
  std::function<void(const std::filesystem::path&)> prepare_folder{};
  // The server program to run; empty: the built tovrik-server (a benchmark
  // may measure another build).
  std::string binary{};
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // False when the server did not start; `startup_error()` then says why.
  bool started() const { return port_ != 0; }
  std::string startup_error() const;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path db_path() const { return dir_ / "server.db"; }
  ServerProcess& process() { return *process_; }

  // A new client talking to this server.
  std::unique_ptr<TestClient> client(std::string_view bind_ip = "127.0.0.1") const {
    return std::make_unique<TestClient>(port_, bind_ip);
  }
  // A client that has joined with this UID and name (nullptr when refused).
  std::unique_ptr<TestClient> joined_client(const std::string& uid, const std::string& name) const;

  // A console line on standard input.
  void console(std::string_view line) { process_->send_line(line); }
  // Opens the server's database file (while it runs, or after it stopped).
  Database open_database() const;
  // "stop" and the exit that follows.
  std::optional<ExitStatus> stop(std::chrono::milliseconds timeout = 10s);

 private:
  std::filesystem::path dir_;
  std::unique_ptr<ServerProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace tovrik::testing
