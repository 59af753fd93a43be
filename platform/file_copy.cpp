#include "platform/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace tovrik::platform {

namespace {

Error os_error(int err) { return Error(std::strerror(err), err); }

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
  auto opened = open_regular_file(source);
  if (!opened) return std::move(opened).error();
  const int src = *opened;
  struct stat st{};
  if (::fstat(src, &st) != 0) {
    const int err = errno;
    ::close(src);
    return os_error(err).context(cat("opening ", source));
  }

  AtomicWrite how;
  how.mode = st.st_mode & 0777;
  Status replaced = replace_file_atomic(target, how, [&](int dst) -> Status {
    if (auto copied = copy_bytes(src, dst); !copied) return copied;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(dst, times) != 0) return os_error(errno).context("setting modification time");
    return {};
  });
  ::close(src);
  return replaced;
}

}  // namespace tovrik::platform
