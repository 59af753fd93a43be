// The join file auto_join.json: what the in-game module reads to know which
// server to connect to and as whom. Written whole (by atomic replacement), so
// the module never sees half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/model/records.h"
#include "launcher/servers/server_list.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The join record, in the order of the file's keys.
struct AutoJoin {
  std::uint32_t schema = 1;
  std::string mode;  // "dedicated", "room_code" or "direct"
  std::string server_name;
  std::string address;
  std::string room_code;
  std::string password;
  std::string display_name;
  std::string player_uid;
  std::string character_model_hash;
  std::string relay_addr;
  std::uint64_t created_unix = 0;
};

// The record for joining `entry` with `password` (already trimmed) as the
// profile's player, stamped with the current wall-clock second.
AutoJoin build_auto_join(const ServerEntry& entry, std::string_view password,
                         const LauncherProfile& profile);

// The file's bytes: pretty JSON, two-blank indent, keys in fixed order, no
// final newline. Fails only when a text is not valid UTF-8.
Result<std::string> serialize_auto_join(const AutoJoin& join);

// Writes the bytes to `path` by atomic replacement, private to the player
// (the file holds the server password), creating its folder when missing.
// Once the new file is in place the write has succeeded: a later step that
// fails (flushing the folder) is only logged as a warning.
Status write_join_file(const std::string& path, std::string_view bytes);

}  // namespace tovrik::launcher
