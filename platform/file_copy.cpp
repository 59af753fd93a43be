#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tovrik::platform {

namespace {

Error os_error(int err) { return Error(std::strerror(err), err); }

// ".{name}.{pid}.tmp" beside the target.
std::string temp_path_for(const std::string& target) {
  const std::filesystem::path p(target);
  std::string name = p.filename().string();
  if (name.empty()) name = "copy";
  return (p.parent_path() / cat(".", name, ".", ::getpid(), ".tmp")).string();
}

Status copy_bytes(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno).context("reading source");
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error(errno).context("writing copy");
      }
      done += w;
    }
  }
}

}  // namespace

Status replace_with_copy(const std::string& source, const std::string& target) {
  const int src = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return os_error(errno).context(cat("opening ", source));
  struct stat st{};
  const int err = ::fstat(src, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (err != 0) {
    ::close(src);
    return os_error(err).context(cat("opening ", source));
  }

  const std::string temp = temp_path_for(target);
  // A temporary file left by an earlier crash; unlink never follows a link.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    ::close(src);
    return os_error(err).context(cat("removing stale ", temp));
  }
  const int dst = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         st.st_mode & 0777);
  if (dst < 0) {
    const int err = errno;
    ::close(src);
    return os_error(err).context(cat("creating ", temp));
  }

  auto fail = [&](Error error, bool dst_open) -> Status {
    if (dst_open) ::close(dst);
    ::unlink(temp.c_str());
    return error;
  };

  Status copied = copy_bytes(src, dst);
  ::close(src);
  if (!copied) return fail(std::move(copied).error(), true);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst, times) != 0) return fail(os_error(errno).context("setting modification time"), true);
  if (::fsync(dst) != 0) return fail(os_error(errno).context("flushing copy"), true);
  if (::close(dst) != 0) return fail(os_error(errno).context("closing copy"), false);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(os_error(errno).context(cat("replacing ", target)), false);
  }
  return {};
}

}  // namespace tovrik::platform
