// The worker's dispatcher run on the test's own thread, over a real socket on
// 127.0.0.1, with the clock in the test's hands: what clients send waits on
// the server's socket until the test pumps it, and each datagram is then
// dispatched at the instant the test names. Rules that depend on time (the
// relay throttle, the spacing of move events) are tested to the millisecond
// this way, without sleeping.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/config.h"
#include "server/net/udp_server.h"
#include "tests/support/test_client.h"
#include "tests/support/test_server.h"

namespace tovrik::testing {

struct InProcessOptions {
  // Changes to the default configuration (no master relays) before it is
  // normalised.
  std::function<void(ServerConfig&)> configure{};
  // Loaded into the runtime as a running server loads its resources.
  std::vector<TestResource> resources{};
};

class InProcessServer {
 public:
  explicit InProcessServer(InProcessOptions options = {});
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  UdpServer& server() { return server_; }
  std::uint16_t port() const { return server_.local_addr.port(); }

  // A client admitted at `now` as a join request from its address would be
  // (handle_join_request), its answer to the reply dispatched at `now` too;
  // what the join sent it is dropped. Fails the test
  // and returns nullptr when the join is refused.
  std::unique_ptr<TestClient> join(const std::string& uid, const std::string& name, Instant now);

  // Dispatches every datagram waiting on the server's socket, each at `now`;
  // returns how many there were.
  int pump(Instant now);

 private:
  std::filesystem::path dir_;
  UdpServer server_;
};

}  // namespace tovrik::testing
