/*
 * Assembles a server's configuration, state, Lua runtime and socket inside the test process, with
 * no worker thread behind them. Datagrams wait on the socket until pump() dispatches them at the
 * instant the caller gives. join() calls the join handler directly, then uses the real socket for
 * the reply and the client's answer to it. Set-up failures throw, while failed joins are recorded
 * as test failures.
 */
#include "tests/support/in_process_server.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "server/lua/resources.h"
#include "server/lua/runtime.h"
#include "server/net/admission.h"
#include "server/net/autosave.h"
#include "server/net/dispatch.h"
#include "server/net/password_digest.h"
#include "tests/support/paths.h"

namespace tovrik::testing {

namespace {

// Unwraps a result or throws, with `what` naming the step that failed in front of the error chain.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(cat(what, ": ", r.error().chain()));
  return std::move(r).value();
}

}  // namespace

InProcessServer::InProcessServer(InProcessOptions options) : dir_(make_temp_dir("tovrik-in-process")) {
  ServerConfig cfg = default_server_config();
  cfg.master_relays.clear();
  cfg.resources_dir = (dir_ / "resources").string();
  // Runs after the defaults, so it can replace them, and before normalising. The resource files
  // below go under dir_ whatever it sets.
  if (options.configure) options.configure(cfg);
  normalize_config(cfg);
  for (const auto& r : options.resources) {
    write_file(dir_ / "resources" / r.name / "resource.toml", "name = \"" + r.name + "\"\n");
    write_file(dir_ / "resources" / r.name / "server.lua", r.script);
  }

  // The runtime and server_ share this one state, so what a script changes is what the dispatcher
  // sees.
  auto state = share_server_state(new_server_state(cfg, must(open_memory_database(), "database")));
  server_.runtime = must(
      lua::prepare_lua_runtime(state, cfg.resources_dir, cfg.lua_instruction_limit, cfg.lua_memory_limit_mb),
      "lua runtime");
  (void)must(lua::load_resources(server_.runtime), "resources");
  server_.socket = must(platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0")), "socket");
  // 1 << 20 is 1,048,576 bytes each way: room for datagrams that pile up between two pumps.
  if (auto set = server_.socket.set_buffer_sizes(1 << 20, 1 << 20); !set) throw std::runtime_error(set.error().chain());
  // Loopback delivers a datagram before its send returns: a short wait finds
  // everything that was sent.
  if (auto set = server_.socket.set_receive_timeout(std::chrono::milliseconds(20)); !set)
    throw std::runtime_error(set.error().chain());
  server_.local_addr = must(server_.socket.local_addr(), "local address");
  server_.password_digest = compute_password_digest(cfg.password);
  // Moved only now, because the steps above still read cfg.
  server_.config = std::move(cfg);
  server_.state = std::move(state);
  server_.relay_addrs = std::make_shared<RelayAddrs>();
}

InProcessServer::~InProcessServer() {
  // Drops the Lua VM while the shared state and the resources folder still exist.
  server_.runtime.vm = lua::LuaVm();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// pump() empties the whole socket, so datagrams from other clients that are already waiting are
// dispatched at `now` as well.
std::unique_ptr<TestClient> InProcessServer::join(const std::string& uid, const std::string& name, Instant now) {
  auto client = std::make_unique<TestClient>(port());
  // Presents the digest the server computed itself, so a test that configures a password need not
  // pass it here.
  const JoinRequestInput request{client->local_addr(), uid, name, 0, server_.password_digest, true};
  if (!std::holds_alternative<JoinAccepted>(handle_join_request(server_, request, now))) {
    ADD_FAILURE() << "join of " << uid << " refused";
    return nullptr;
  }
  if (!client->receive_join_reply(std::chrono::seconds(1))) ADD_FAILURE() << "no join reply for " << uid;
  // The client's answer to the reply lets the join go on.
  (void)pump(now);
  // Unlike a refusal, a failure here or a missing reply is recorded but the client is still
  // returned.
  if (!server_.session_by_addr.contains(client->local_addr())) ADD_FAILURE() << "join of " << uid << " did not go on";
  client->discard_pending(std::chrono::milliseconds(20));
  return client;
}

int InProcessServer::pump(Instant now) {
  std::array<std::uint8_t, wire::kReceiveBuffer> buffer{};
  int handled = 0;
  for (;;) {
    auto got = server_.socket.receive(buffer);
    // An error or a receive that times out ends the pump. With three datagrams waiting, the fourth
    // receive times out and the result is 3.
    if (!got || got->status == platform::RecvStatus::TimedOut) return handled;
    if (got->status != platform::RecvStatus::Datagram) continue;
    dispatch_datagram(server_, got->from, wire::ByteView(buffer.data(), got->length), now);
    write_held_saves(server_.state);  // the end of the worker's step
    ++handled;
  }
}

}  // namespace tovrik::testing
