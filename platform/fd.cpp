/*
 * Wraps the system calls on descriptors, retrying reads and writes that a signal interrupts. Fd
 * closes what it owns, with -1 meaning none; copy_rest() feeds read_some()'s chunks to write_all()
 * until a read gives 0. Read and write failures carry errno's text and code.
 */
#include "platform/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovrik::platform {

namespace {

Error os_error(int err) { return Error(std::strerror(err), err); }

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and keep -1.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::size_t> Fd::read_some(std::span<char> into) const {
  if (fd_ < 0) return os_error(EBADF);
  for (;;) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // After 4 of 10 bytes are written, the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status copy_rest(const Fd& from, int to) {
  char buf[1 << 16];
  for (;;) {
    auto n = from.read_some(buf);
    if (!n) return std::move(n).error().context("reading source");
    if (*n == 0) return {};
    if (auto st = write_all(to, std::string_view(buf, *n)); !st) return std::move(st).context("writing copy");
  }
}

void set_nonblocking(int fd, bool on) {
  if (fd < 0) return;
  // F_SETFL replaces the status flags, so the current ones are read first to keep the others, such
  // as O_APPEND.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

}  // namespace tovrik::platform
