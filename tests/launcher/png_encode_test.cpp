// The launcher's PNG writer and the capture file: exact bytes for a small
// image, stored blocks split at 65535 bytes, files that a standard inflate
// reads back, the refused buffers, and the flip from back-buffer order.
#include "launcher/capture/png_encode.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/capture/capture_png.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/png_decode.h"

namespace fs = std::filesystem;
using tovrik::launcher::encode_png_rgba;
using tovrik::launcher::save_capture_png;
using tovrik::testing::decode_png;
using tovrik::testing::decode_png_file;

namespace {

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return px;
}

// The data of the one IDAT chunk, which follows IHDR.
std::vector<std::uint8_t> idat_of(const std::vector<std::uint8_t>& png) {
  const std::size_t at = 8 + 25;
  const std::size_t len = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                          std::size_t{png[at + 2]} << 8 | png[at + 3];
  return {png.begin() + at + 8, png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len)};
}

class PngFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tovrik::testing::make_temp_dir("tovrik-png"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST(PngEncode, OnePixelGivesTheExactFile) {
  const std::vector<std::uint8_t> px = {0x0A, 0x14, 0x1E, 0x28};
  auto png = encode_png_rgba(1, 1, px);
  ASSERT_TRUE(png.ok()) << png.error().chain();
  const std::vector<std::uint8_t> expected = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                          // signature
      0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', 0x00, 0x00, 0x00, 0x01,        // IHDR, width
      0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89,  // height, 8, RGBA, CRC
      0x00, 0x00, 0x00, 0x10, 'I', 'D', 'A', 'T',                                // IDAT, 16 bytes
      0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x0A, 0x14, 0x1E, 0x28,    // zlib, one stored block
      0x00, 0xCD, 0x00, 0x65, 0x7B, 0x27, 0x54, 0xBA,                            // Adler-32, CRC
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};   // IEND
  EXPECT_EQ(*png, expected);
  EXPECT_EQ(png->size(), 73u);
}

TEST(PngEncode, StoredBlocksSplitAt65535Bytes) {
  // 64 pixels make rows of 257 filtered bytes; 255 rows are exactly 65535.
  struct Case {
    std::uint32_t height;
    std::vector<std::size_t> blocks;
  };
  for (const Case& c : {Case{255, {65535}}, Case{256, {65535, 257}}, Case{1021, {65535, 65535, 65535, 65535, 257}}}) {
    SCOPED_TRACE(c.height);
    const auto px = pattern(64, c.height);
    auto png = encode_png_rgba(64, c.height, px);
    ASSERT_TRUE(png.ok()) << png.error().chain();

    // Block headers as bytes: final flag, LEN and NLEN little-endian.
    const auto idat = idat_of(*png);
    std::size_t pos = 2;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const std::size_t len = c.blocks[i];
      EXPECT_EQ(idat[pos], i + 1 == c.blocks.size() ? 1 : 0);
      EXPECT_EQ(idat[pos + 1] | idat[pos + 2] << 8, len);
      EXPECT_EQ(idat[pos + 3] | idat[pos + 4] << 8, 0xFFFF ^ len);
      pos += 5 + len;
    }
    EXPECT_EQ(pos + 4, idat.size());

    auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded.ok()) << decoded.error().chain();
    EXPECT_EQ(decoded->stored_block_sizes, c.blocks);
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->rgba, px);
    EXPECT_EQ(decoded->chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
}

TEST_F(PngFile, AStandardInflateReadsTheFile) {
  // Python's zlib stands for any standard reader: it checks every chunk's CRC
  // and inflates the image data, which must be filter byte 0 plus each row.
  const std::uint32_t w = 300, h = 200;
  const auto px = pattern(w, h);
  auto png = encode_png_rgba(w, h, px);
  ASSERT_TRUE(png.ok());
  const fs::path file = dir_ / "image.png", raw = dir_ / "raw";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                              static_cast<std::streamsize>(png->size()));
  const fs::path script = dir_ / "read.py";
  std::ofstream(script) << "import sys, zlib, struct\n"
                           "b = open(sys.argv[1], 'rb').read(); p = 8; idat = b''\n"
                           "while p < len(b):\n"
                           "  n, = struct.unpack('>I', b[p:p+4]); t = b[p+4:p+8]; d = b[p+8:p+8+n]\n"
                           "  assert struct.unpack('>I', b[p+8+n:p+12+n])[0] == zlib.crc32(t + d), t\n"
                           "  idat += d if t == b'IDAT' else b''; p += 12 + n\n"
                           "open(sys.argv[2], 'wb').write(zlib.decompress(idat))\n";
  const std::string cmd = "python3 '" + script.string() + "' '" + file.string() + "' '" + raw.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::uint8_t> inflated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(inflated.size(), (w * 4 + 1) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    ASSERT_EQ(inflated[y * (w * 4 + 1)], 0) << y;
    ASSERT_TRUE(std::equal(px.begin() + y * w * 4, px.begin() + (y + 1) * w * 4,
                           inflated.begin() + y * (w * 4 + 1) + 1))
        << y;
  }
}

TEST(PngEncode, RefusesBuffersThatDoNotFitTheSize) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    const char* message;
  };
  const Case cases[] = {
      {3, 2, 23, "Invalid RGBA buffer: expected 24 bytes for 3x2, got 23"},
      {3, 2, 25, "Invalid RGBA buffer: expected 24 bytes for 3x2, got 25"},
      {0, 5, 0, "Invalid RGBA buffer: expected 0 bytes for 0x5, got 0"},
      {5, 0, 0, "Invalid RGBA buffer: expected 0 bytes for 5x0, got 0"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 4, "PNG dimensions overflow"},
      {0x80000000u, 0x80000000u, 4, "PNG dimensions overflow"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.bytes, 0x55);
    auto png = encode_png_rgba(c.w, c.h, px);
    ASSERT_FALSE(png.ok()) << c.message;
    EXPECT_EQ(png.error().display(), c.message);
  }
  // 2^31 x 2^31 x 4 is 2^64: one past the largest 64-bit number. One less fits.
  std::vector<std::uint8_t> px(4);
  auto fits = encode_png_rgba(0x80000000u, 0x7FFFFFFFu, px);
  ASSERT_FALSE(fits.ok());
  EXPECT_EQ(fits.error().display(), "Invalid RGBA buffer: expected 18446744065119617024 bytes for 2147483648x2147483647, got 4");
}

TEST_F(PngFile, CaptureFileFlipsRowsAndMakesEveryPixelOpaque) {
  // Back-buffer order: the bottom row first. Alpha as read is meaningless.
  const std::vector<std::uint8_t> bottom_first = {
      1, 2, 3, 0, 4, 5, 6, 7,          // bottom row
      8, 9, 10, 11, 12, 13, 14, 200,  // middle row
      15, 16, 17, 18, 19, 20, 21, 22,  // top row
  };
  const fs::path file = dir_ / "new" / "deeper" / "shot.png";
  auto saved = save_capture_png(file.string(), 2, 3, bottom_first);
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  auto png = decode_png_file(file.string());
  ASSERT_TRUE(png.ok()) << png.error().chain();
  EXPECT_EQ(png->width, 2u);
  EXPECT_EQ(png->height, 3u);
  EXPECT_EQ(png->rgba, (std::vector<std::uint8_t>{15, 16, 17, 255, 19, 20, 21, 255,  //
                                                  8, 9, 10, 255, 12, 13, 14, 255,    //
                                                  1, 2, 3, 255, 4, 5, 6, 255}));

  // A second capture to the same path replaces the file.
  ASSERT_TRUE(save_capture_png(file.string(), 1, 1, std::vector<std::uint8_t>{9, 9, 9, 9}).ok());
  EXPECT_EQ(fs::file_size(file), 73u);
}

TEST_F(PngFile, CaptureFileFailuresLeaveNoFile) {
  std::ofstream(dir_ / "plain") << "x";
  fs::create_directory(dir_ / "folder");
  const std::vector<std::uint8_t> px(16, 1);
  struct Case {
    fs::path path;
    std::uint32_t w, h;
    std::string message;
    std::string cause;
  };
  const Case cases[] = {
      // The folder cannot be made: the system's text is the whole message.
      {dir_ / "plain" / "shot.png", 2, 2, "Not a directory", ""},
      {dir_ / "plain" / "sub" / "shot.png", 2, 2, "Not a directory", ""},
      // The path names a folder: the write fails.
      {dir_ / "folder", 2, 2, "Failed to write PNG " + (dir_ / "folder").string(), "Is a directory"},
      // A frame of the wrong size is refused before anything is written.
      {dir_ / "wrong.png", 3, 2, "Invalid RGBA buffer: expected 24 bytes for 3x2, got 16", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto saved = save_capture_png(c.path.string(), c.w, c.h, px);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display(), c.message);
    if (!c.cause.empty()) {
      EXPECT_EQ(saved.error().root(), c.cause);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "wrong.png"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}
