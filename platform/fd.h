// An owned file descriptor: closed when its owner drops it, moved but never
// copied, so no descriptor is closed twice or left open by an early return.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "proto/error.h"

namespace tovrik::platform {

class Fd {
 public:
  Fd() = default;
  // Takes ownership of `fd` (-1: none).
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it; the caller owns it.
  int release();
  // Closes the descriptor (nothing when there is none).
  void reset();

  // One read into `into` (retried when a signal interrupts it): the number of
  // bytes read, 0 at the end of the stream. A descriptor without data that
  // does not block fails with EAGAIN.
  Result<std::size_t> read_some(std::span<char> into) const;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, continuing after short writes.
Status write_all(int fd, std::string_view bytes);

// Copies what `from` holds from its current offset to its end into `to`.
Status copy_rest(const Fd& from, int to);

// Puts `fd` into non-blocking mode (or takes it out with `on` false).
void set_nonblocking(int fd, bool on = true);

}  // namespace tovrik::platform
