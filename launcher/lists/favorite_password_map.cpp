/*
 * Hashes text with a key drawn once per constructed hasher, so values from separately built maps
 * cannot be compared.
 */
#include "launcher/lists/favorite_password_map.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>

#include "platform/sodium_init.h"

namespace tovrik::launcher {

RandomKeyedHash::RandomKeyedHash() {
  static_assert(sizeof(key_) == crypto_shorthash_KEYBYTES);
  // Libsodium has to be ready before it is asked for random bytes.
  platform::init_sodium_once();
  randombytes_buf(key_.data(), key_.size());
}

std::size_t RandomKeyedHash::operator()(std::string_view text) const {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key_.data());
  std::uint64_t value;
  std::memcpy(&value, out, sizeof value);
  return static_cast<std::size_t>(value);
}

}  // namespace tovrik::launcher
