// Hand-made datagrams for protocol tests: every field is placed at the offset
// its byte table gives, independently of the encoders under test. With
// TOVRIK_WRITE_SEEDS set, save_seed() also stores a datagram as a seed file of
// a fuzz target's corpus.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/unit/paths.h"

namespace tovrik::testing {

class Golden {
 public:
  explicit Golden(std::size_t size = 0) : b_(size, 0) {}

  Golden& u8(std::size_t off, std::uint8_t v) { return put(off, &v, 1); }
  Golden& u16(std::size_t off, std::uint16_t v) { return le(off, v, 2); }
  Golden& u32(std::size_t off, std::uint32_t v) { return le(off, v, 4); }
  Golden& u64(std::size_t off, std::uint64_t v) { return le(off, v, 8); }
  Golden& f32(std::size_t off, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(off, bits);
  }
  Golden& vec3(std::size_t off, float x, float y, float z) {
    return f32(off, x).f32(off + 4, y).f32(off + 8, z);
  }
  // Raw bytes of a text (no length byte, no padding).
  Golden& str(std::size_t off, std::string_view s) {
    return put(off, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  Golden& raw(std::size_t off, std::initializer_list<std::uint8_t> bytes) {
    return put(off, bytes.begin(), bytes.size());
  }
  // Makes the datagram exactly n bytes long (zero-filled when it grows).
  Golden& resize(std::size_t n) {
    b_.resize(n, 0);
    return *this;
  }

  std::size_t size() const { return b_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return b_; }
  operator const std::vector<std::uint8_t>&() const { return b_; }

 private:
  Golden& le(std::size_t off, std::uint64_t v, std::size_t n) {
    std::uint8_t tmp[8];
    for (std::size_t i = 0; i < n; ++i) tmp[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return put(off, tmp, n);
  }
  Golden& put(std::size_t off, const std::uint8_t* p, std::size_t n) {
    if (b_.size() < off + n) b_.insert(b_.end(), off + n - b_.size(), std::uint8_t{0});
    std::memcpy(b_.data() + off, p, n);
    return *this;
  }

  std::vector<std::uint8_t> b_;
};

// Writes the datagram to tests/fuzz/corpus/<target>/<name> when the
// TOVRIK_WRITE_SEEDS environment variable is set; otherwise does nothing.
inline void save_seed(const std::string& target, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
  if (std::getenv("TOVRIK_WRITE_SEEDS") == nullptr) return;
  const auto dir = source_dir() / "tests" / "fuzz" / "corpus" / target;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tovrik::testing
