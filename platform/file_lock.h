// An advisory lock on a file of its own, held for as long as the FileLock
// lives: another process that asks for it meanwhile is told that it is taken.
#pragma once

#include <cerrno>
#include <string>

#include "platform/fd.h"
#include "proto/error.h"

namespace tovrik::platform {

// Moved, never copied; the lock goes with its descriptor.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}

  bool held() const { return static_cast<bool>(fd_); }

 private:
  Fd fd_;
};

// The error code when another process holds the lock.
inline constexpr int kLockTaken = EWOULDBLOCK;

// Takes the lock on `path` without waiting: the file is created when missing
// (mode 0600, never through a link, never blocking on a FIFO) and must be a
// regular file. Fails with code kLockTaken while another process holds it.
// The descriptor is close-on-exec, so no child keeps the lock.
Result<FileLock> lock_file(const std::string& path);

}  // namespace tovrik::platform
