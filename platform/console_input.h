// Standard input and the stop-signal descriptor (stop_signals.h), as the
// server's console waits on them together on its main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tovrik::platform {

// What one wait saw.
enum class ConsoleEvent : std::uint8_t {
  Input,    // standard input has bytes, or its end, for read()
  NoInput,  // there is no standard input at all (a closed descriptor)
  Signal,   // a stop signal arrived (and was taken)
  Failed,   // waiting failed
};

// What one read of standard input gave.
enum class InputRead : std::uint8_t {
  Bytes,   // bytes were appended
  End,     // nothing more will come (also: no standard input at all)
  Nothing, // nothing to read yet (interrupted, or the bytes went elsewhere)
  Failed,  // reading failed
};

class ConsoleInput {
 public:
  // Standard input, and the stop signals through `signal_fd` (open_stop_signal_fd;
  // -1: none, and then no signal is ever seen).
  explicit ConsoleInput(int signal_fd);

  // Blocks until standard input can be read or a stop signal arrives.
  ConsoleEvent wait();

  // Appends what standard input has now, at most 4096 bytes, to `pending`.
  InputRead read(std::string& pending);

  // Waits up to `timeout` for a stop signal alone; true when one arrived
  // (and was taken). Without a signal descriptor it just waits.
  bool wait_for_signal(std::chrono::milliseconds timeout);

 private:
  int input_fd_;
  int signal_fd_;
};

}  // namespace tovrik::platform
