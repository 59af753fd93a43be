// Constants of the stored account-password formats. Changing any value here
// makes every hash stored with the old value unverifiable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovrik::account_hash {

// Salt column: random bytes from the system's secure generator, stored as
// lower-case hexadecimal (32 digits).
inline constexpr std::size_t kSaltBytes = 16;

// New credentials: Argon2id strings ("$argon2id$v=19$m=...,t=...,p=1$...").
// The parameters travel inside each stored string, so raising these limits
// later keeps older hashes verifiable. About 40 ms per hash on one core.
inline constexpr unsigned long long kArgon2OpsLimit = 2;
inline constexpr std::size_t kArgon2MemLimit = std::size_t{19} * 1024 * 1024;
inline constexpr std::string_view kArgon2Prefix = "$argon2";

// Older credentials: 64 lower-case hexadecimal digits of an iterated SHA-256.
//   h = sha256(prefix || salt || ":" || password)
//   repeat kLegacyRounds - 1 times: h = sha256(h || salt[0 .. min(len, 32)))
inline constexpr std::string_view kLegacyHashPrefix = "tovrik-acct-pw:";
static_assert(kLegacyHashPrefix.size() == 15);
inline constexpr int kLegacyRounds = 2048;
inline constexpr std::size_t kLegacySaltBytesPerRound = 32;
inline constexpr std::size_t kLegacyHashDigits = 64;

}  // namespace tovrik::account_hash
