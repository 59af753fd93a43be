// Checks the robustness tests share: is the server still answering, does it
// still list a player under the same session, did a sanitizer speak up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "proto/error.h"
#include "proto/tvrl.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {

// A relay-layer Ping from a fresh socket gets its Pong.
inline bool answers_ping(const TestServer& server, std::uint32_t nonce,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  auto client = server.client();
  client->send_raw(tvrl::encode_relay_message(tvrl::Ping{nonce, 1000 + nonce}));
  auto pong = client->receive_matching(
      [&](wire::ByteView d) {
        auto m = tvrl::decode_relay_message(d);
        auto* p = std::get_if<tvrl::Pong>(&m);
        return p && p->nonce == nonce && p->timestamp == 1000 + nonce;
      },
      timeout);
  return pong.has_value();
}

// After a console `players`, waits for the row of session `id` with this UID
// (rows come sorted by id: wait for them in ascending order).
inline bool lists_player(TestServer& server, std::uint32_t id, const std::string& uid,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  const std::string row = cat("  id=", id, " uid=", uid, " ");
  return server.process()
      .out()
      .wait_for([&](const std::string& line) { return line.rfind(row, 0) == 0; }, timeout)
      .has_value();
}

// The lines of standard error in which a sanitizer reported a fault.
inline std::vector<std::string> sanitizer_reports(ServerProcess& process) {
  std::vector<std::string> out;
  for (const auto& line : process.err().all())
    if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
      out.push_back(line);
  return out;
}

}  // namespace tovrik::testing
