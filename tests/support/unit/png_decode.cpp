/*
 * Decodes a narrow kind of PNG strictly: 8-bit RGBA, no interlace, stored deflate blocks and row
 * filter 0. decode_png checks and walks the chunks, joins the IDAT data, has inflate_stored unpack
 * it and then strips the filter byte from each row. The first broken rule ends the decoding with
 * an Error. Chunk types and block sizes are collected on the way, so tests can check the layout as
 * well as the pixels.
 */
#include "tests/support/unit/png_decode.h"

#include <fstream>
#include <iterator>

namespace tovrik::testing {

namespace {

// Bit by bit, written from the definition (reflected 0xEDB88320).
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t adler32_of(std::span<const std::uint8_t> bytes) {
  // a starts at 1, so empty input gives 1. The single byte 0x61 makes both sums 98, giving
  // 0x00620062.
  std::uint64_t a = 1, b = 0;
  for (std::uint8_t x : bytes) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  return static_cast<std::uint32_t>(b << 16 | a);
}

std::uint32_t be32(std::span<const std::uint8_t> p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// out must be empty on entry, because the checksum at the end covers all of it.
Status inflate_stored(std::span<const std::uint8_t> z, std::vector<std::uint8_t>& out,
                      std::vector<std::size_t>& blocks) {
  if (z.size() < 6) return Error("zlib stream too short");
  if ((z[0] & 0x0F) != 8 || (z[0] >> 4) > 7) return Error("zlib: not deflate with a window up to 32 KiB");
  // The two bytes, read big-endian, must divide by 31: 78 01 is 30721, or 31 x 991.
  if (((z[0] << 8) | z[1]) % 31 != 0) return Error("zlib: header check bits wrong");
  if (z[1] & 0x20) return Error("zlib: preset dictionary");
  std::size_t pos = 2;
  for (;;) {
    if (pos + 5 > z.size()) return Error("deflate: block header cut short");
    const std::uint8_t head = z[pos];
    // Bit 0 marks the last block and bits 1-2 the type, 0 for stored. Stored data ends on a byte
    // boundary, so each header starts a fresh byte and only 0 or 1 passes.
    if ((head >> 1) != 0) return Error("deflate: block is not stored, or padding bits not zero");
    // Little-endian, unlike the PNG fields and the Adler-32 trailer. A LEN of 5 pairs with an NLEN
    // of 0xFFFA.
    const std::size_t len = z[pos + 1] | z[pos + 2] << 8;
    const std::size_t nlen = z[pos + 3] | z[pos + 4] << 8;
    if ((len ^ 0xFFFF) != nlen) return Error("deflate: NLEN is not the complement of LEN");
    pos += 5;
    if (pos + len > z.size()) return Error("deflate: stored block cut short");
    out.insert(out.end(), z.begin() + static_cast<std::ptrdiff_t>(pos),
               z.begin() + static_cast<std::ptrdiff_t>(pos + len));
    blocks.push_back(len);
    pos += len;
    if (head & 1) break;
  }
  if (pos + 4 != z.size()) return Error("zlib: trailer missing or bytes after it");
  if (be32(z.subspan(pos, 4)) != adler32_of(out)) return Error("zlib: Adler-32 mismatch");
  return {};
}

}  // namespace

Result<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    return Error("not a PNG signature");
  }
  DecodedPng png;
  std::vector<std::uint8_t> zlib;
  bool have_header = false, ended = false;
  std::size_t pos = 8;
  while (pos < file.size()) {
    if (ended) return Error("bytes after IEND");
    // Length, type and CRC take 12 bytes even in an empty chunk. This check also keeps the
    // subtraction below from wrapping.
    if (pos + 12 > file.size()) return Error("chunk cut short");
    const std::uint32_t len = be32(file.subspan(pos, 4));
    if (len > file.size() - pos - 12) return Error("chunk length beyond the file");
    // The CRC covers type and data but not the length field.
    const auto type_and_data = file.subspan(pos + 4, 4 + len);
    const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
    const auto data = type_and_data.subspan(4);
    if (be32(file.subspan(pos + 8 + len, 4)) != crc32_of(type_and_data)) return Error("CRC mismatch in " + type);
    png.chunk_types.push_back(type);
    if (type == "IHDR") {
      if (len != 13) return Error("IHDR is not 13 bytes");
      png.width = be32(data.subspan(0, 4));
      png.height = be32(data.subspan(4, 4));
      if (data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return Error("not 8-bit RGBA without interlace");
      }
      have_header = true;
    } else if (type == "IDAT") {
      // One zlib stream may be split across IDAT chunks at any byte, so it is joined before
      // inflating.
      zlib.insert(zlib.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      if (len != 0) return Error("IEND carries data");
      ended = true;
    }
    pos += 12 + len;
  }
  if (!have_header || !ended) return Error("IHDR or IEND missing");

  std::vector<std::uint8_t> filtered;
  if (auto inflated = inflate_stored(zlib, filtered, png.stored_block_sizes); !inflated) {
    return std::move(inflated).error();
  }
  const std::size_t row = std::size_t{png.width} * 4;
  // Each row has one filter byte in front: 2 x 3 pixels need (8 + 1) x 3 = 27 bytes.
  if (filtered.size() != (row + 1) * png.height) return Error("image data is not (width x 4 + 1) x height bytes");
  png.rgba.reserve(row * png.height);
  for (std::size_t y = 0; y < png.height; ++y) {
    const auto* line = filtered.data() + y * (row + 1);
    if (line[0] != 0) return Error("row filter is not 0");
    png.rgba.insert(png.rgba.end(), line + 1, line + 1 + row);
  }
  return png;
}

Result<DecodedPng> decode_png_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decode_png(bytes);
}

}  // namespace tovrik::testing
