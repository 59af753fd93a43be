// Screenshot-capture mode: frames 1 to 3 only redraw, frame 4 asks for a
// screenshot, the frame that receives it writes the PNG and closes the
// window; without a screenshot by frame 60 the mode gives up.
#pragma once

#include "launcher/app/app.h"
#include "launcher/app/frame_context.h"

namespace tovrik::launcher {

// One frame of capture mode; nothing outside it or after it has finished.
// Prints exactly one result line in a run: "CAPTURE_DEMO_SAVED={} {}x{}" on
// standard output, or "CAPTURE_DEMO_ERROR={}" / "CAPTURE_DEMO_TIMEOUT" on
// standard error.
void capture_step(LauncherApp& app, FrameContext& frame);

}  // namespace tovrik::launcher
