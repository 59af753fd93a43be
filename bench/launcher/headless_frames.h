// The launcher's window code drawn without a window: one toolkit context
// with the launcher's fonts and theme and a display of the window's size,
// so that a frame's work (the state drained and read, the rows filtered and
// copied, the draw lists built) can be timed apart from the GPU.
#pragma once

#include <vector>

#include "launcher/app/app.h"
#include "proto/error.h"

namespace tovrik::bench {

// What one frame took and drew, from its start to its finished draw data.
struct FrameWork {
  double cpu_ms = 0;   // this thread's CPU time: the work itself
  double wall_ms = 0;  // the clock on the wall: the work and any time the thread waited
  int vertices = 0;    // vertices in the draw data
};

// This thread's CPU time so far, in milliseconds.
double thread_cpu_ms();

// Makes `servers` the window's server list, as a master reply does.
void replace_server_list(launcher::LauncherApp& app, std::vector<launcher::ServerEntry> servers);

class HeadlessFrames {
 public:
  // Fails when the theme's fonts cannot be loaded.
  static Result<HeadlessFrames> create(float width, float height);
  HeadlessFrames(HeadlessFrames&& other) noexcept;
  HeadlessFrames& operator=(HeadlessFrames&&) = delete;
  ~HeadlessFrames();

  // One frame of the launcher's update, as the window loop runs it.
  FrameWork run_frame(launcher::LauncherApp& app);

 private:
  HeadlessFrames() = default;
  bool owns_ = false;
};

}  // namespace tovrik::bench
