/*
 * Prepares a private folder for a server, starts the server process in it and waits up to 15
 * seconds for the address it listens on. The settings, resources and both caller hooks are
 * finished before the process exists; if no address is reported, the port stays 0 rather than the
 * wait throwing. Later calls work on that process or on the files in its folder.
 */
#include "tests/support/e2e/test_server.h"

#include <stdexcept>

#include "tests/support/unit/paths.h"

namespace tovrik::testing {

TestServer::TestServer(TestServerOptions options) : dir_(make_temp_dir("tovrik-e2e")) {
  auto entries = options.toml;
  entries.emplace_back("resources_dir", "\"resources\"");
  // Values are TOML source text, so a string brings its own quotes.
  if (options.file_database || options.prepare_database) entries.emplace_back("db_path", "\"server.db\"");
  if (options.prepare_database) {
    // This connection is destroyed at the end of the block, before the server process starts.
    Database db = open_database();
    options.prepare_database(db);
  }
  write_file(dir_ / "server.toml", test_server_toml(entries));
  write_resources(dir_ / "resources", options.resources);
  if (options.prepare_folder) options.prepare_folder(dir_);
  ServerProcessOptions po;
  po.args = {"--config", "server.toml"};
  po.working_dir = dir_;
  po.binary = options.binary;
  process_ = std::make_unique<ServerProcess>(po);
  if (auto addr = process_->wait_listening(15s)) {
    if (auto port = ServerProcess::port_of(*addr)) port_ = *port;
  }
}

TestServer::~TestServer() {
  // The process works inside dir_, so it goes first; left to member destruction, it would outlive
  // the folder's removal.
  process_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TestServer::startup_error() const {
  std::string out;
  for (const auto& line : process_->err().all()) out += line + "\n";
  return out;
}

std::unique_ptr<TestClient> TestServer::joined_client(const std::string& uid, const std::string& name) const {
  auto c = client();
  auto reply = c->join(uid, name);
  if (!reply || reply->reply.status != tvsa::kStatusAdmitted) return nullptr;
  return c;
}

Database TestServer::open_database() const {
  auto db = open_file_database(db_path().string());
  if (!db) throw std::runtime_error(db.error().chain());
  return std::move(*db);
}

std::optional<ExitStatus> TestServer::stop(std::chrono::milliseconds timeout) {
  process_->send_line("stop");
  return process_->wait_exit(timeout);
}

}  // namespace tovrik::testing
