/*
 * Drives capture mode as a small state machine advanced once per call, with its progress kept in
 * CaptureState: count the frame, ask once for a screenshot, then wait for a later frame to bring
 * it. Waiting frames request a repaint, because the wait is measured in frames. A saved file, a
 * failed save and the timeout all set capture_done, which makes later calls return at once.
 */
#include "launcher/app/capture_mode.h"

#include <cstdio>
#include <limits>

#include "launcher/capture/capture_png.h"

namespace tovrik::launcher {
namespace {

constexpr std::uint32_t kScreenshotFrame = 4;
constexpr std::uint32_t kLastWaitingFrame = 59;

}  // namespace

void capture_step(LauncherApp& app, FrameContext& frame) {
  CaptureState& capture = app.capture;
  if (!capture.capture_path || capture.capture_done) return;
  if (capture.capture_frame_count < std::numeric_limits<std::uint32_t>::max()) ++capture.capture_frame_count;

  // Tested before the frame limit, so a screenshot that arrives on frame 60 is still saved.
  if (!frame.screenshot) {
    // The flag sends frames 5 to 59 to the waiting branch instead of asking again.
    if (capture.capture_frame_count >= kScreenshotFrame && !capture.capture_requested) {
      capture.capture_requested = true;
      frame.request_screenshot();
      frame.request_repaint();
    } else if (capture.capture_frame_count <= kLastWaitingFrame) {
      frame.request_repaint();
    } else {
      std::fputs("CAPTURE_DEMO_TIMEOUT\n", stderr);
      std::fflush(stderr);
      capture.capture_done = true;
      frame.request_close();
    }
    return;
  }

  const Screenshot& shot = *frame.screenshot;
  auto written = save_capture_png(*capture.capture_path, shot.width, shot.height, shot.rows_bottom_first);
  if (written) {
    std::fprintf(stdout, "CAPTURE_DEMO_SAVED=%s %ux%u\n", capture.capture_path->c_str(), shot.width, shot.height);
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "CAPTURE_DEMO_ERROR=%s\n", written.error().display().c_str());
    std::fflush(stderr);
  }
  capture.capture_done = true;
  frame.request_close();
}

}  // namespace tovrik::launcher
