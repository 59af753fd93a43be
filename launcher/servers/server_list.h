// The records that carry the public server list through the launcher: a row,
// a relay to query, one relay's outcome, and the master worker's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::launcher {

// One row of the server browser.
struct ServerEntry {
  std::string id;  // "room:", "srv:", "ded:", "addr:", "direct-ip-", "direct-code-", "fav-", "demo-N"
  std::string name;
  std::string description;
  std::string address;     // host:port; empty when reached only by room code
  std::string room_code;   // display form "ABC-DEF", or empty
  std::string relay_addr;  // the master relay that listed it
  std::string region;
  std::string version;  // "v4.3.1"
  std::vector<std::string> tags;
  std::optional<std::uint32_t> ping_ms;
  std::uint16_t players = 0;
  std::uint16_t max_players = 0;
  bool public_ = false;  // listing flag bit 0 (`public`)
  bool password_required = false;
  bool dedicated = false;
  bool lua_runtime = false;
};

// One master relay to query.
struct RelayEndpoint {
  std::string name;
  std::string address;
};

// The outcome of one relay's query, as the status strip shows it.
struct RelayStatus {
  std::string name;
  std::optional<std::uint32_t> ping_ms;
  bool online = false;
};

// The master worker's reply to one refresh request.
struct MasterQueryResult {
  std::vector<ServerEntry> servers;
  std::vector<RelayStatus> relay_statuses;
};

inline ServerEntry clone_server_entry(const ServerEntry& entry) { return entry; }

}  // namespace tovrik::launcher
