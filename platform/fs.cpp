#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <thread>

#include "proto/text.h"

namespace tovrik::platform {

namespace {

Error os_error(int err) { return Error(std::strerror(err), err); }

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return os_error(err);
  return {};
}

}  // namespace

std::string temp_path_for(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) name = "auto_join.json";
  const std::string temp_name = cat(".", name, ".", ::getpid(), ".tmp");
  if (slash == std::string::npos) return temp_name;
  return path.substr(0, slash + 1) + temp_name;
}

Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string folder = folder_of(path);
  const std::string temp = temp_path_for(path);

  // A temporary file left by an earlier crash; unlink never follows a link.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return os_error(errno).context(cat("Failed to create temp file ", temp));
  }
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno).context(cat("Failed to create temp file ", temp));

  auto fail = [&](Error error, std::string what, bool close_it) -> Status {
    if (close_it) ::close(fd);
    ::unlink(temp.c_str());
    return std::move(error).context(std::move(what));
  };

  if (auto st = write_all(fd, bytes); !st) {
    return fail(std::move(st).error(), cat("Failed to write temp file ", temp), true);
  }
  // A failed flush is reported: the bytes may never reach the disk.
  if (::fsync(fd) != 0) return fail(os_error(errno), cat("Failed to write temp file ", temp), true);
  if (::close(fd) != 0) return fail(os_error(errno), cat("Failed to write temp file ", temp), false);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Another process may hold the target for a moment: one more try.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return fail(os_error(errno), cat("Failed to atomically rename into ", path), false);
    }
  }
  if (auto st = sync_folder(folder); !st) return std::move(st).context(cat("flushing folder ", folder));
  return {};
}

Status create_folders(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return os_error(err).context(cat("creating folder ", prefix));
    struct stat st{};
    if (::stat(prefix.c_str(), &st) != 0) return os_error(errno).context(cat("creating folder ", prefix));
    if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR).context(cat("creating folder ", prefix));
  }
  return {};
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // Without O_NONBLOCK a FIFO at the path would hold the open until a writer
  // comes; the type check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return os_error(errno).context(cat("opening ", path));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return os_error(err).context(cat("reading ", path));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("not a regular file").context(cat("reading ", path));
  }
  const auto too_large = [&] { return Error(cat("larger than ", max_bytes, " bytes")).context(cat("reading ", path)); };
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return too_large();
  }
  // Room for what the file holds now, so the text never takes twice its size
  // while it grows; a file that grows meanwhile still stops at the bound.
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return os_error(err).context(cat("reading ", path));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return too_large();
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_file_in_place(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno);
  // An older file keeps its mode through O_CREAT; set it before any byte lands.
  Status written = ::fchmod(fd, mode) == 0 ? write_all(fd, bytes) : Status(os_error(errno));
  if (::close(fd) != 0 && written.ok() && errno != EINTR) return os_error(errno);
  return written;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace tovrik::platform
