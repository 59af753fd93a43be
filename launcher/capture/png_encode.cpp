/*
 * Encodes pixels entirely in memory: encode_png_rgba checks the buffer, puts a filter byte before
 * each row, wraps the result with zlib_stored and emits the chunks through png_write_chunk. Two
 * checksums are involved: a CRC-32 closes each chunk, while Adler-32 closes the zlib stream and
 * covers the uncompressed bytes. PNG and zlib fields are big-endian but deflate block lengths are
 * little-endian, hence the two put helpers.
 */
#include "launcher/capture/png_encode.h"

#include <algorithm>
#include <array>

namespace tovrik::launcher {

namespace {

// A stored block gives its length in 16 bits, so this is the largest one possible.
constexpr std::size_t kMaxStoredBlock = 65535;

// CRC-32 of ISO-HDLC (the one PNG uses), table-driven.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Bits leave from the low end, so the polynomial is in its reflected form.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

// Works on the raw register: the caller starts with all ones and inverts at the end, which lets
// one CRC run over several buffers.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Reducing after each byte keeps both sums below 65521, so each fits its 16-bit half. The single
// byte 1 gives a = 2 and b = 2, hence 0x00020002.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u16_le(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// zlib header, stored blocks of at most 65535 bytes, Adler-32 trailer.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  // Rounds up: 65536 bytes take two blocks. Each costs 5 bytes of header, one for the flags and
  // two each for the length and its complement.
  const std::size_t blocks = (data.size() + kMaxStoredBlock - 1) / kMaxStoredBlock;
  out.reserve(2 + data.size() + 5 * std::max<std::size_t>(blocks, 1) + 4);
  // Deflate with a 32 KiB window; the second byte makes the pair, read as 0x7801, a multiple of 31
  // as zlib requires.
  out.push_back(0x78);
  out.push_back(0x01);
  std::size_t pos = 0;
  // The body runs at least once because even empty data needs a final block, here of length 0.
  do {
    const std::size_t len = std::min(data.size() - pos, kMaxStoredBlock);
    const bool last = pos + len == data.size();
    // Bit 0 marks the last block; the zero bits above it select the stored type and pad to a byte
    // boundary.
    out.push_back(last ? 1 : 0);
    put_u16_le(out, static_cast<std::uint16_t>(len));
    put_u16_le(out, static_cast<std::uint16_t>(~len));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + len));
    pos += len;
  } while (pos < data.size());
  put_u32_be(out, adler32(data));
  return out;
}

}  // namespace

void png_write_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                     std::span<const std::uint8_t> data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::array<std::uint8_t, 4> type_bytes = {
      static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
      static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
  out.insert(out.end(), type_bytes.begin(), type_bytes.end());
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = crc32_update(0xFFFFFFFFu, type_bytes);
  crc = crc32_update(crc, data);
  put_u32_be(out, crc ^ 0xFFFFFFFFu);
}

Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> pixels) {
  // width x height always fits in 64 bits; the factor 4 may not.
  const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
  if (area > UINT64_MAX / 4) return Error("PNG dimensions overflow");
  const std::uint64_t expected = area * 4;
  // The sides are tested separately because a 0 side with an empty buffer would match the expected
  // size of 0.
  if (pixels.size() != expected || width == 0 || height == 0) {
    return Error(cat("Invalid RGBA buffer: expected ", expected, " bytes for ", width, "x", height,
                     ", got ", pixels.size()));
  }

  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> filtered;
  // One extra byte per row: 2 x 2 pixels give 2 x (8 + 1) = 18 bytes.
  filtered.reserve((row_bytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);  // filter type: none
    const auto row = pixels.subspan(static_cast<std::size_t>(y) * row_bytes, row_bytes);
    filtered.insert(filtered.end(), row.begin(), row.end());
  }

  std::vector<std::uint8_t> header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, no filter set, no interlace

  std::vector<std::uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  png_write_chunk(out, "IHDR", header);
  png_write_chunk(out, "IDAT", zlib_stored(filtered));
  png_write_chunk(out, "IEND", {});
  return out;
}

}  // namespace tovrik::launcher
