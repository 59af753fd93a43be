// Account passwords: making salts, hashing new passwords with Argon2id and
// verifying stored hashes of either stored form (Argon2id strings, or the older
// 64-hex-digit iterated SHA-256). Pure functions, safe on any thread; hashing
// is slow on purpose, so callers keep it off the worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik {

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
