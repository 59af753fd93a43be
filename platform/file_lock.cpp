/*
 * Opens or creates the lock file, checks through the open descriptor that it is a regular file,
 * then takes an exclusive flock that lasts as long as the returned FileLock.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tovrik::platform {

Result<FileLock> lock_file(const std::string& path) {
  Fd owned(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!owned) return Error(std::strerror(errno), errno).context(cat("opening lock file ", path));
  const int fd = owned.get();
  // Ownership moves before the lock is taken; fd only borrows the number for the calls below.
  FileLock lock(std::move(owned));
  struct stat st{};
  if (::fstat(fd, &st) != 0) return Error(std::strerror(errno), errno).context(cat("opening lock file ", path));
  if (!S_ISREG(st.st_mode)) return Error("not a regular file").context(cat("opening lock file ", path));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    if (err == EWOULDBLOCK) return Error("held by another process", kLockTaken).context(cat("locking ", path));
    return Error(std::strerror(err), err).context(cat("locking ", path));
  }
  return lock;
}

}  // namespace tovrik::platform
