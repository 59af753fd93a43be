// The hosted server's console as the Host tab shows it: the lines of both of
// its output streams and the launcher's own notes, the newest 800 kept.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::launcher {

// The longest console line kept: a longer one is cut there (on a character
// boundary) and ends with kConsoleCutMark. A line of this length still draws
// within the toolkit's 16-bit vertex index limit.
inline constexpr std::size_t kMaxConsoleLineBytes = 4096;
inline constexpr std::string_view kConsoleCutMark = "\u2026 [line cut]";

// At most 800 lines, the oldest dropped first. Any thread may use it.
class ConsoleLog {
 public:
  static constexpr std::size_t kMaxLines = 800;
  static constexpr std::size_t kInitialRoom = 256;

  ConsoleLog();
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;

  // Appends a line, first dropping the oldest when the log is full.
  void push_console_line(std::string line);
  void clear();
  // Every line, oldest first, copied so nothing is held while drawing.
  std::vector<std::string> copy_lines() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // A ring once full: `oldest_` is where the next push overwrites.
  std::vector<std::string> lines_;
  std::size_t oldest_ = 0;
};

}  // namespace tovrik::launcher
