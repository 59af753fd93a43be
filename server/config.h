// The server's settings: the record read from server.toml, its defaults and
// bounds, the commented template a first start writes, and the loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"

namespace tovrik {

struct ServerConfig {
  std::string name;                      // display name; never empty once normalised
  std::string description;               // listing description
  std::string tags;                      // comma-separated listing tags
  std::string host_name;                 // host name shown in the listing
  std::string bind_addr;                 // local "ip:port" of the UDP socket
  std::string public_addr;               // announced "ip:port" / "domain:port"; empty: none
  std::uint16_t max_players = 0;         // 1 to 64 once normalised
  std::string password;                  // kept exactly as written; users trim it
  bool public_ = false;                  // the key `public`: heartbeats go out only while set
  bool friendly_fire = false;
  bool fair_play_no_godmode = false;
  std::vector<std::string> master_relays;  // "ip:port", "[v6]:port" or "host:port"
  std::string db_path;                   // ":memory:" keeps the database in memory
  std::string resources_dir;             // <resources_dir>/<name>/resource.toml
  std::uint64_t autosave_secs = 0;       // at least 5 once normalised
  std::uint64_t heartbeat_secs = 0;      // 3 to 30 once normalised
  std::uint64_t peer_timeout_secs = 0;   // 5 to 300 once normalised
  std::uint32_t lua_instruction_limit = 0;  // 10000 to 10000000 once normalised
  std::uint64_t lua_memory_limit_mb = 0;    // 4 to 1024 once normalised
  bool restore_saved_position = false;
  bool allow_name_fallback_uid = false;
  bool require_account_auth = false;
  bool allow_trainer = false;
  bool admin_trainer = false;
  std::uint64_t server_id = 0;           // 0: derived by the worker
  std::vector<std::string> admins;       // player UIDs, or names of fallback identities

  bool operator==(const ServerConfig&) const = default;
};

// Every default: the values the template writes, `server_id` 0, no admins.
ServerConfig default_server_config();

// The 66-line commented template written when server.toml does not exist.
const std::string& server_config_template();

// Parses a TOML document and reads its top-level table into a record (keys
// in document order; unknown keys ignored; missing keys take their defaults).
// The record is not normalised. The error carries the TOML reader's message
// or the record reader's ("duplicate field `{key}`", the tags message).
Result<ServerConfig> parse_server_config(std::string_view toml_text, std::string_view source_name);

// Trims texts, puts numbers into their bounds and drops blank list entries.
// Idempotent; never fails.
void normalize_config(ServerConfig& config);

// Loads the configuration at `path`: writes the template first when the file
// does not exist (creating missing folders above it, never replacing a file),
// reads it as UTF-8, parses and normalises it. Errors carry the contexts
// "creating config directory {}", "writing default config {}",
// "reading config {}" and "parsing TOML config {}". Only a regular file of at
// most kMaxConfigBytes is read; an empty db_path is refused.
inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
Result<ServerConfig> load_server_config(const std::filesystem::path& path);

// True when the password holds a character that is not white space.
bool has_password(const ServerConfig& config);

}  // namespace tovrik
