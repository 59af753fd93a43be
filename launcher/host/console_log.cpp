/*
 * Lines are appended until kMaxLines is reached, then overwritten in place from `oldest_`, with
 * one mutex guarding both.
 */
#include "launcher/host/console_log.h"

namespace tovrik::launcher {

ConsoleLog::ConsoleLog() { lines_.reserve(kInitialRoom); }

void ConsoleLog::push_console_line(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() < kMaxLines) {
    lines_.push_back(std::move(line));
    return;
  }
  lines_[oldest_] = std::move(line);
  oldest_ = (oldest_ + 1) % kMaxLines;
}

void ConsoleLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();  // keeps the room it has
  // Growth restarts at index 0, so the oldest line must be there again.
  oldest_ = 0;
}

std::vector<std::string> ConsoleLog::copy_lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  // Starts at the oldest line: with 800 lines and `oldest_` at 799, index 799 is followed by 0.
  for (std::size_t i = 0; i < lines_.size(); ++i) out.push_back(lines_[(oldest_ + i) % lines_.size()]);
  return out;
}

std::size_t ConsoleLog::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace tovrik::launcher
