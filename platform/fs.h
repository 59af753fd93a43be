// File-system steps the launcher needs beyond the standard library: replacing
// a file atomically with a chosen mode, creating private folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik::platform {

// The temporary file write_file_atomic uses for `path`: ".{name}.{pid}.tmp"
// in the same folder.
std::string temp_path_for(const std::string& path);

// Replaces `path` with `bytes`: writes a new temporary file in the same
// folder (created with O_EXCL and `mode`; a stale one of that name is removed
// first, never followed through a link), flushes it to disk, renames it over
// `path` (a failed rename is tried once more after 15 ms) and flushes the
// folder. On any failure the old file is untouched and the temporary file
// removed. A link at `path` is replaced, not followed.
Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Writes `bytes` as the whole content of `path` in place: the file is created
// or truncated (no temporary file) and is given `mode` also when it existed.
// The error's message is the system's text alone.
Status write_file_in_place(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Creates the missing folders of `path` (each new one with `mode`); an
// existing folder is fine, anything else in the way is an error.
Status create_folders(const std::string& path, mode_t mode = 0700);

// Whether a regular file (or a folder) is at `path`; false on any error.
bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);

// Reads a whole regular file, at most `max_bytes` (more is an error, found
// before anything is read when the file's size tells). The open never waits:
// a FIFO, device or folder at `path` is refused as "not a regular file". A
// link is followed; what it names must be a regular file. The text takes
// about the file's size in memory, never more than the bound.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 16 * 1024 * 1024);

}  // namespace tovrik::platform
