// The real launcher on a virtual display, measured from outside: how long
// from the program's start to its first drawn frame, and how much CPU it
// uses over a stretch of time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "proto/error.h"

namespace tovrik::bench {

// An X server of its own (Xvfb, 1920x1080x24) on a display number it picks;
// stopped with the object.
class VirtualDisplay {
 public:
  static Result<VirtualDisplay> start();
  VirtualDisplay(VirtualDisplay&& other) noexcept = default;
  VirtualDisplay& operator=(VirtualDisplay&&) = delete;
  ~VirtualDisplay();
  const std::string& name() const { return name_; }  // ":N"

 private:
  VirtualDisplay() = default;
  platform::Child server_;
  std::string name_;
};

// Starts `launcher` on `display` with HOME and the XDG folders in `home`
// (the profile, if any, already written there) and returns the time from
// the start to the end of its first frame (the first widget map written
// after the frame's buffers were swapped). The launcher is stopped after.
Result<std::chrono::duration<double, std::milli>> time_to_first_frame(const VirtualDisplay& display,
                                                                      const std::string& launcher,
                                                                      const std::filesystem::path& home);

// The CPU a process used over a stretch of time, as shares of one core: in
// all (user plus system, every thread) and in the renderer's own threads
// (Mesa's software rasteriser, "llvmpipe-N").
struct CpuShare {
  double total = 0;
  double rasteriser = 0;
};
// None when the process could not be read.
std::optional<CpuShare> cpu_share_over(pid_t pid, std::chrono::milliseconds span);

}  // namespace tovrik::bench
