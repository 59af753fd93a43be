/*
 * Copies through a descriptor opened once, so the mode, times and bytes come from the same file
 * even if the source path is replaced meanwhile.
 */
#include "platform/file_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace tovrik::platform {

Status replace_with_copy(const std::string& source, const std::string& target) {
  auto src = open_regular_file(source);
  if (!src) return std::move(src).error();
  struct stat st{};
  if (::fstat(src->get(), &st) != 0) return Error(std::strerror(errno), errno).context(cat("opening ", source));

  AtomicWrite how;
  // Keeps only the permission bits: 04755 becomes 0755.
  how.mode = st.st_mode & 0777;
  return replace_file_atomic(target, how, [&](int dst) -> Status {
    if (auto copied = copy_rest(*src, dst); !copied) return copied;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Done after the copy, since writing changes the modification time.
    if (::futimens(dst, times) != 0) return Error(std::strerror(errno), errno).context("setting modification time");
    return {};
  });
}

}  // namespace tovrik::platform
