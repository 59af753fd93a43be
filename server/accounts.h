// Account passwords: making salts, hashing new passwords with Argon2id and
// verifying stored hashes of either stored form (Argon2id strings, or the older
// 64-hex-digit iterated SHA-256). Pure functions, safe on any thread; hashing
// is slow on purpose, so callers keep it off the worker thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik {

// Constants of the stored account-password formats. Changing any value here
// makes every hash stored with the old value unverifiable.
namespace account_hash {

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

}  // namespace account_hash

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes);

// Each byte as two lower-case hexadecimal digits, high nibble first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// A new salt: 16 bytes from the system's secure generator as 32 hex digits.
std::string make_account_salt();

// The stored hash of a new credential: an Argon2id string over the salt and
// the password. Fails only when the hash's memory cannot be had.
Result<std::string> hash_account_password(std::string_view salt, std::string_view password);

// The older stored form: 64 hex digits of iterated SHA-256.
std::string hash_legacy_account_password(std::string_view salt, std::string_view password);

// True when `stored` is the hash of this salt and password, in either form.
// Comparison takes the same time whatever the stored hash holds.
bool verify_account_password(std::string_view salt, std::string_view password,
                             std::string_view stored);

}  // namespace tovrik
