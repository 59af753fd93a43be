// A small PNG reader of the tests' own, for the files the launcher writes:
// 8-bit RGBA, not interlaced, a zlib stream of stored deflate blocks, rows
// with filter type 0. It checks every CRC, the zlib header and the Adler-32,
// and refuses anything else, so a file it reads back is well-formed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "proto/error.h"

namespace tovrik::testing {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first
  std::vector<std::string> chunk_types;  // in file order
  std::vector<std::size_t> stored_block_sizes;  // of the zlib stream, in order
};

Result<DecodedPng> decode_png(std::span<const std::uint8_t> file);
Result<DecodedPng> decode_png_file(const std::string& path);

}  // namespace tovrik::testing
