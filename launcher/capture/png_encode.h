// The launcher's own PNG writer: 8-bit RGBA, one IDAT chunk holding a zlib
// stream of stored (uncompressed) deflate blocks, no row filters. Simple
// rather than small: the file is a little larger than the raw pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "proto/error.h"

namespace tovrik::launcher {

// A PNG file of `width` x `height` pixels from `pixels`, rows top first, each
// pixel red, green, blue, alpha. Fails when the buffer does not hold exactly
// width x height x 4 bytes, or when either side is 0.
Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> pixels);

// Appends one chunk: data length, the 4 type bytes, the data, and the CRC-32
// of type and data.
void png_write_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                     std::span<const std::uint8_t> data);

}  // namespace tovrik::launcher
