// What one frame of the launcher window tells the window loop and hears from
// it, with no toolkit types: the frame's clock, a screenshot delivered by the
// loop, and the requests a frame makes (another frame soon, a screenshot of
// this frame, closing the window).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrik::launcher {

// The window's pixels as read from the back buffer: RGBA, bottom row first.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rows_bottom_first;
};

class FrameContext {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameContext(Clock::time_point now = Clock::now()) : now_(now) {}

  Clock::time_point now() const { return now_; }

  // Another frame at once.
  void request_repaint() { request_repaint_after(Clock::duration::zero()); }
  // Another frame within `delay`; the earliest of a frame's requests counts.
  void request_repaint_after(Clock::duration delay) {
    if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
  }
  // A screenshot of this frame, delivered to a later frame.
  void request_screenshot() { screenshot_requested_ = true; }
  void request_close() { close_requested_ = true; }

  const std::optional<Clock::duration>& repaint_after() const { return repaint_after_; }
  bool screenshot_requested() const { return screenshot_requested_; }
  bool close_requested() const { return close_requested_; }

  // Set by the window loop before the frame: the screenshot asked for earlier.
  std::optional<Screenshot> screenshot;

 private:
  Clock::time_point now_;
  std::optional<Clock::duration> repaint_after_;
  bool screenshot_requested_ = false;
  bool close_requested_ = false;
};

}  // namespace tovrik::launcher
