// The hosted server's configuration file: its text, built from the Host tab's
// settings, where it is written (beside the server executable that reads it),
// and the write itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/host/server_exe.h"
#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// A TOML basic string, quotes included: backslash, double quote, line feed,
// carriage return and tab escaped; every other control character dropped.
std::string toml_quote(std::string_view text);

// The whole server.toml for `config`: a comment line, then one `key = value`
// line per key the launcher writes (texts trimmed, lists split and cleaned,
// the player limit and the autosave interval brought into range).
std::string render_server_toml(const HostServerConfig& config);

// Where server.toml is written and read: the trimmed `server_toml_path`
// ("server.toml" when blank); a relative one lives in the folder of the
// resolved server executable.
std::filesystem::path resolve_server_toml_path(const HostServerConfig& config);

// Creates the missing parent folders of `path` (nothing when it has none).
// The error is the operating system's text alone.
Status create_parent_folders(const std::filesystem::path& path);

// Replaces the file at `path` with `text` by atomic replacement (a link or a
// FIFO planted at the path is replaced, never written through). The file
// holds the server password, so it is readable by its owner only. The
// error's innermost message is the operating system's text.
Status write_server_toml(const std::filesystem::path& path, std::string_view text);

// A path as text for messages, anything that is not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tovrik::launcher
