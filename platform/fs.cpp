#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "proto/text.h"

namespace tovrik::platform {

namespace {

constexpr int kMaxLinkHops = 40;

Error os_error(int err) { return Error(std::strerror(err), err); }

// The folder part of a path: empty for a bare name, "/" for a name in the
// root.
std::string folder_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder a path is in, to open ("." for a bare name).
std::string folder_of(const std::string& path) {
  std::string folder = folder_part(path);
  return folder.empty() ? "." : folder;
}

// The last part of a path.
std::string name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name part of the temporary files of `path`.
std::string temp_base_name(const std::string& path) {
  std::string name = name_of(path);
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) name = "auto_join.json";
  return name;
}

Status sync_folder(const std::string& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_error(errno);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return os_error(errno);
  return {};
}

// A decimal number made of digits only (no sign, at most 19 of them).
std::optional<unsigned long> parse_decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Calls `visit` with the name of every entry of `folder` (none when it cannot
// be read).
template <class Visit>
void for_each_name(const std::string& folder, Visit&& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) visit(std::string_view(entry->d_name));
  ::closedir(dir);
}

// Removes the temporary files of `path` whose launcher no longer runs: their
// names carry the process id of a process that is gone.
void remove_stale_temporaries(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string prefix = cat(".", temp_base_name(path), ".");
  const std::string_view suffix = ".tmp";
  const auto self = static_cast<unsigned long>(::getpid());
  std::vector<std::string> stale;
  for_each_name(folder, [&](std::string_view name) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return;
    const auto pid = parse_decimal(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    if (!pid || *pid == self || *pid > 0x7fffffffUL) return;
    // Only a process that is certainly gone: one of another user answers EPERM.
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) return;
    stale.emplace_back(name);
  });
  for (const auto& name : stale) ::unlink(cat(folder, "/", name).c_str());
}

// Gives the complete file `temp` the name `path` unless anything holds that
// name (EEXIST then, where a plain rename would replace it); 0 or the error.
// A no-replace rename, or where the file system has none a hard link (FAT has
// no hard links; an old file system no such rename).
int place_without_replacing(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

Result<Fd> open_regular_file(const std::string& path) {
  // Without O_NONBLOCK a FIFO at the path would hold the open until a writer
  // comes; the type check below then refuses it. A terminal named there never
  // becomes the program's controlling terminal.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return os_error(errno).context(cat("opening ", path));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno).context(cat("reading ", path));
  if (!S_ISREG(st.st_mode)) return Error("not a regular file").context(cat("reading ", path));
  // Reads of a regular file never wait anyway; clear the flag for the caller.
  set_nonblocking(fd.get(), false);
  return fd;
}

std::string temp_path_for(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string temp_name = cat(".", temp_base_name(path), ".", ::getpid(), ".tmp");
  if (slash == std::string::npos) return temp_name;
  return path.substr(0, slash + 1) + temp_name;
}

Status replace_file_atomic(const std::string& path, const AtomicWrite& how,
                           const std::function<Status(int fd)>& fill) {
  const std::string folder = folder_of(path);
  const std::string temp = temp_path_for(path);

  remove_stale_temporaries(path);
  // A temporary file left by an earlier process of this id; unlink never
  // follows a link.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return os_error(errno).context(cat("Failed to create temp file ", temp));
  }
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode));
  if (!fd) return os_error(errno).context(cat("Failed to create temp file ", temp));

  auto fail = [&](Error error, std::string what) -> Status {
    fd.reset();
    ::unlink(temp.c_str());
    return std::move(error).context(std::move(what));
  };

  if (auto st = fill(fd.get()); !st) return fail(std::move(st).error(), cat("Failed to write temp file ", temp));
  // A failed flush is reported: the bytes may never reach the disk.
  if (::fsync(fd.get()) != 0) return fail(os_error(errno), cat("Failed to write temp file ", temp));
  if (::close(fd.release()) != 0) return fail(os_error(errno), cat("Failed to write temp file ", temp));

  if (how.keep_existing) {
    if (const int err = place_without_replacing(temp, path); err != 0) {
      return fail(os_error(err), cat("Failed to create ", path));
    }
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Another process may hold the target for a moment: one more try.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return fail(os_error(errno), cat("Failed to atomically rename into ", path));
    }
  }
  // The new file is in place: what fails from here on is only worth a word.
  if (auto st = sync_folder(folder); !st && how.warning != nullptr) {
    *how.warning = cat("flushing folder ", folder, " after writing ", path, ": ", st.error().chain());
  }
  return {};
}

Status write_file_atomic(const std::string& path, std::string_view bytes, const AtomicWrite& how) {
  return replace_file_atomic(path, how, [bytes](int fd) { return write_all(fd, bytes); });
}

Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicWrite how;
  how.mode = mode;
  return write_file_atomic(path, bytes, how);
}

Result<std::string> final_link_target(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;  // the end of the chain is not there yet
      return os_error(errno).context(cat("following link ", current));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return os_error(errno).context(cat("following link ", current));
    if (static_cast<std::size_t>(n) >= buf.size()) {
      return os_error(ENAMETOOLONG).context(cat("following link ", current));
    }
    std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.empty()) return os_error(ENOENT).context(cat("following link ", current));
    current = target.front() == '/' ? target : cat(folder_of(current), "/", target);
  }
  return os_error(ELOOP).context(cat("following link ", path));
}

std::string kept_copy_name(const std::string& path, unsigned long number) {
  return number <= 1 ? cat(path, ".bad") : cat(path, ".bad.", number);
}

unsigned long newest_kept_copy(const std::string& path) {
  const std::string base = name_of(path) + ".bad";
  unsigned long newest = 0;
  for_each_name(folder_of(path), [&](std::string_view name) {
    if (!name.starts_with(base)) return;
    const std::string_view rest = name.substr(base.size());
    if (rest.empty()) {
      newest = std::max(newest, 1UL);
    } else if (rest.front() == '.') {
      const auto number = parse_decimal(rest.substr(1));
      if (number && *number >= 2) newest = std::max(newest, *number);
    }
  });
  return newest;
}

Result<std::string> move_aside(const std::string& path) {
  unsigned long number = newest_kept_copy(path) + 1;
  // Another process may take a name meanwhile: a few more tries.
  for (int attempt = 0; attempt < 16; ++attempt, ++number) {
    const std::string aside = kept_copy_name(path, number);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    int err = errno;
    if (err == EINVAL) {
      // A file system without the no-replace rename: look first, then rename.
      struct stat st{};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
      err = errno;
    }
    if (err != EEXIST) return os_error(err).context(cat("moving ", path, " aside to ", aside));
  }
  return os_error(EEXIST).context(cat("moving ", path, " aside"));
}

Result<std::string> keep_copy(const std::string& path) {
  unsigned long number = newest_kept_copy(path);
  if (number > 0 && same_content(path, kept_copy_name(path, number))) return kept_copy_name(path, number);
  // Another process may take a name meanwhile: a few more tries.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = kept_copy_name(path, ++number);
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    const int err = errno;
    if (err == EEXIST) continue;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != EXDEV) {
      return os_error(err).context(cat("keeping a copy of ", path, " as ", name));
    }
    // No hard links here: the bytes go into a new file of that name.
    auto source = open_regular_file(path);
    if (!source) return std::move(source).error().context(cat("keeping a copy of ", path, " as ", name));
    AtomicWrite how;
    how.keep_existing = true;
    Status copied = replace_file_atomic(name, how, [&](int dst) { return copy_rest(*source, dst); });
    if (copied) return name;
    if (copied.error().code() == EEXIST) continue;
    return std::move(copied).error().context(cat("keeping a copy of ", path, " as ", name));
  }
  return os_error(EEXIST).context(cat("keeping a copy of ", path));
}

bool same_content(const std::string& a, const std::string& b) {
  auto fa = open_regular_file(a);
  if (!fa) return false;
  auto fb = open_regular_file(b);
  if (!fb) return false;
  struct stat sa{}, sb{};
  if (::fstat(fa->get(), &sa) != 0 || ::fstat(fb->get(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    auto na = fa->read_some(ba);
    if (!na) return false;
    std::size_t nb = 0;
    while (nb < *na) {
      auto n = fb->read_some(std::span(bb).subspan(nb, *na - nb));
      if (!n || *n == 0) break;
      nb += *n;
    }
    if (nb != *na || std::memcmp(ba.data(), bb.data(), *na) != 0) return false;
    if (*na == 0) return true;
  }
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

Status create_folders_for(const std::string& path, mode_t mode) { return create_folders(folder_part(path), mode); }

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  auto fd = open_regular_file(path);
  if (!fd) return std::move(fd).error();
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return os_error(errno).context(cat("reading ", path));
  const auto too_large = [&] { return Error(cat("larger than ", max_bytes, " bytes")).context(cat("reading ", path)); };
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  // Room for what the file holds now, so the text never takes twice its size
  // while it grows; a file that grows meanwhile still stops at the bound.
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    auto n = fd->read_some(buf);
    if (!n) return std::move(n).error().context(cat("reading ", path));
    if (*n == 0) break;
    if (out.size() + *n > max_bytes) return too_large();
    out.append(buf, *n);
  }
  return out;
}

Result<std::size_t> read_file_prefix(const std::string& path, std::span<char> into) {
  auto fd = open_regular_file(path);
  if (!fd) return std::move(fd).error();
  std::size_t got = 0;
  while (got < into.size()) {
    auto n = fd->read_some(into.subspan(got));
    if (!n) return std::move(n).error().context(cat("reading ", path));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

bool something_at(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileStamp> regular_file_stamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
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
