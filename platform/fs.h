// File-system steps both programs need beyond the standard library: opening
// a file to read without ever waiting on it, bounded reads, replacing a file
// atomically with a chosen mode (or creating it only where nothing is),
// keeping copies aside, creating private folders, asking what is at a path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "proto/error.h"

namespace tovrik::platform {

// Opens `path` for reading. The open never waits (a FIFO without a writer,
// a device), and what it opened must be a regular file: anything else is
// refused as "not a regular file". A link is followed. The descriptor is
// close-on-exec and blocking again once the file is known to be regular.
Result<Fd> open_regular_file(const std::string& path);

// The temporary file write_file_atomic uses for `path`: ".{name}.{pid}.tmp"
// in the same folder.
std::string temp_path_for(const std::string& path);

// How a file is replaced.
struct AtomicWrite {
  mode_t mode = 0600;
  // Exclusive create: fail with EEXIST instead of replacing anything already
  // at the path (the new file takes its place by a rename that never replaces
  // anything, or by a hard link where the file system has no such rename), so
  // the file is only ever seen complete.
  bool keep_existing = false;
  // A step after the new file took its place that failed (flushing the
  // folder) does not fail the write: its text goes here (dropped when null).
  std::string* warning = nullptr;
};

// Replaces `path` with a new file whose content `fill` writes into the
// descriptor it is given: the new file is a temporary one in the same folder
// (created with O_EXCL and the mode; a stale one of that name is removed
// first, never followed through a link, and so are the ones of this path that
// launchers which no longer run left behind), flushed to disk, then renamed
// over `path` (a failed rename is tried once more after 15 ms) and the folder
// flushed. On any failure before the rename the old file is untouched and the
// temporary file removed. A link at `path` is replaced, not followed.
Status replace_file_atomic(const std::string& path, const AtomicWrite& how,
                           const std::function<Status(int fd)>& fill);

// replace_file_atomic with `bytes` as the whole content.
Status write_file_atomic(const std::string& path, std::string_view bytes, const AtomicWrite& how);
Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// The file a chain of links at `path` ends at (`path` itself when it is no
// link; a relative link is taken from the link's own folder). The end need
// not exist. Fails on a loop or a chain of more than 40 links.
Result<std::string> final_link_target(const std::string& path);

// The name of the `number`th copy of `path` kept aside: "{path}.bad" for 1,
// then "{path}.bad.2", "{path}.bad.3", ...
std::string kept_copy_name(const std::string& path, unsigned long number);

// The number of the newest kept copy of `path` in its folder (0: none).
unsigned long newest_kept_copy(const std::string& path);

// Moves what is at `path` (a file, a folder, a dangling link: never followed)
// to the name of the next kept copy, never over an earlier one; that name.
Result<std::string> move_aside(const std::string& path);

// Keeps what the regular file at `path` holds as its next kept copy (a hard
// link where the file system allows one, else a copy), never over an earlier
// copy; nothing new when the newest kept copy holds the same bytes already.
// The copy's name.
Result<std::string> keep_copy(const std::string& path);

// Whether the two regular files hold the same bytes; false on any error.
bool same_content(const std::string& a, const std::string& b);

// Creates the missing folders of `path` (each new one with `mode`); an
// existing folder is fine, anything else in the way is an error.
Status create_folders(const std::string& path, mode_t mode = 0700);

// create_folders for the folder a file at `path` is in; nothing to do for a
// bare name.
Status create_folders_for(const std::string& path, mode_t mode = 0700);

// Whether a regular file (or a folder) is at `path`, links followed; false
// on any error and for an empty path.
bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);

// Whether anything at all is at `path`: a link is not followed, so a
// dangling one counts.
bool something_at(const std::string& path);

// The size and modification time of the regular file at `path` (links
// followed); none when there is no regular file there.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_sec = 0;
  std::int64_t modified_nsec = 0;
};
std::optional<FileStamp> regular_file_stamp(const std::string& path);

// Reads a whole regular file, at most `max_bytes` (more is an error, found
// before anything is read when the file's size tells), through
// open_regular_file: a FIFO, device or folder at `path` is refused at once. A
// link is followed; what it names must be a regular file. The text takes
// about the file's size in memory, never more than the bound.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 16 * 1024 * 1024);

// Reads the first bytes of a regular file into `into`, as many as it holds
// (a shorter file gives all it has; a longer one is not an error), opened as
// read_file opens it. The number of bytes read.
Result<std::size_t> read_file_prefix(const std::string& path, std::span<char> into);

}  // namespace tovrik::platform
