// The in-memory map of passwords typed beside favourites. Its hash is keyed
// with fresh random bytes for every map, so keys chosen from outside cannot
// be lined up in one bucket.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovrik::launcher {

class RandomKeyedHash {
 public:
  RandomKeyedHash();
  std::size_t operator()(std::string_view text) const;

 private:
  std::array<unsigned char, 16> key_{};
};

using FavoritePasswordMap = std::unordered_map<std::string, std::string, RandomKeyedHash>;

}  // namespace tovrik::launcher
