/*
 * Makes an opaque, top-first copy of the frame, encodes it in memory and only then replaces the
 * file. Folders are created before encoding, so a frame the encoder rejects may leave new folders
 * behind but does not touch the file.
 */
#include "launcher/capture/capture_png.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/capture/png_encode.h"
#include "platform/fs.h"

namespace tovrik::launcher {

namespace {

// Rows top first, alpha 255. A buffer of the wrong size is passed on as it
// is, so the encoder reports it with its own message.
std::vector<std::uint8_t> top_first_opaque(std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> bottom_first) {
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
  // Dividing the size avoids computing width x height x 4, which can exceed 64 bits. The zero
  // tests must come first, since a width of 0 makes row_bytes a zero divisor.
  if (width == 0 || height == 0 || bottom_first.size() / row_bytes != height ||
      bottom_first.size() % row_bytes != 0) {
    return {bottom_first.begin(), bottom_first.end()};
  }
  std::vector<std::uint8_t> out(bottom_first.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    // With a height of 3, output rows 0, 1 and 2 come from input rows 2, 1 and 0.
    const std::size_t from = static_cast<std::size_t>(height - 1 - y) * row_bytes;
    const std::size_t to = static_cast<std::size_t>(y) * row_bytes;
    std::memcpy(out.data() + to, bottom_first.data() + from, row_bytes);
  }
  // Alpha is the fourth byte of a pixel: indices 3, 7, 11 and so on.
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

}  // namespace

Status save_capture_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rows_bottom_first) {
  const std::vector<std::uint8_t> pixels = top_first_opaque(width, height, rows_bottom_first);

  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error(ec.message(), ec.value());
  }

  auto png = encode_png_rgba(width, height, pixels);
  if (!png) return std::move(png).error();

  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = platform::write_file_atomic(path, bytes, 0644); !written) {
    return written.error().root_cause().context("Failed to write PNG " + path);
  }
  return {};
}

}  // namespace tovrik::launcher
