// The capture file: a frame read back from the window, written as a PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "proto/error.h"

namespace tovrik::launcher {

// Writes the frame to `path` as a PNG. `rows_bottom_first` holds width x
// height RGBA pixels as the back buffer is read: the bottom row first. The
// file gets the rows top first with every alpha byte set to 255 (the frame
// is opaque whatever the buffer's alpha holds). Missing parent folders are
// created first; a failure there is the system's error text. The file is
// replaced atomically: a failed write is "Failed to write PNG {path}" over
// the system's error, and leaves what was at the path as it was.
Status save_capture_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rows_bottom_first);

}  // namespace tovrik::launcher
