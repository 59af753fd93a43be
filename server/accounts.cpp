/*
 * Creates salts and hashes account passwords, and checks a password against a stored hash in
 * either of two formats. New hashes are Argon2id strings; the iterated SHA-256 form is recomputed
 * when a stored value lacks the Argon2 prefix. Hashing and verifying build the Argon2 input
 * through the same helper, so both see identical bytes. Functions that call libsodium directly
 * first make sure it is initialised, and password material is gathered in buffers that are wiped
 * on destruction.
 */
#include "server/accounts.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sodium_init.h"

namespace tovrik {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A byte buffer that is wiped before its memory is released: it holds
// password material.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { sodium_memzero(bytes_.data(), bytes_.size()); }

  // Call this with the full size before the first append: a vector that grows releases its old
  // block without wiping it, and the destructor reaches only the last one.
  void reserve(std::size_t n) { bytes_.reserve(n); }
  void append(std::span<const std::uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void append(std::string_view more) { append(bytes_of(more)); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The Argon2id input binds the password to the row's salt.
void argon2_input(SecretBuffer& input, std::string_view salt, std::string_view password) {
  // The 1 is for the colon. Changing this layout would make existing Argon2 hashes fail to verify.
  input.reserve(salt.size() + 1 + password.size());
  input.append(salt);
  input.append(":");
  input.append(password);
}

}  // namespace

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes) {
  platform::init_sodium_once();
  Sha256Digest out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first, so 0x3A becomes "3a".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string make_account_salt() {
  platform::init_sodium_once();
  std::array<std::uint8_t, account_hash::kSaltBytes> raw{};
  randombytes_buf(raw.data(), raw.size());
  return hex_lower(raw);
}

// libsodium adds a random salt of its own inside the string, so equal inputs give different
// results; check them with verify_account_password, not by comparing strings. An error usually
// means the memory for the hash could not be obtained.
Result<std::string> hash_account_password(std::string_view salt, std::string_view password) {
  platform::init_sodium_once();
  SecretBuffer input;
  argon2_input(input, salt, password);
  char out[crypto_pwhash_STRBYTES] = {0};
  if (crypto_pwhash_str_alg(out, reinterpret_cast<const char*>(input.data()), input.size(),
                            account_hash::kArgon2OpsLimit, account_hash::kArgon2MemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Error("hashing account password");
  }
  return std::string(out);
}

std::string hash_legacy_account_password(std::string_view salt, std::string_view password) {
  platform::init_sodium_once();
  SecretBuffer first;
  first.reserve(account_hash::kLegacyHashPrefix.size() + salt.size() + 1 + password.size());
  first.append(account_hash::kLegacyHashPrefix);
  first.append(salt);
  first.append(":");
  first.append(password);
  Sha256Digest h{};
  crypto_hash_sha256(h.data(), first.data(), first.size());

  // The first hash takes the whole salt, later rounds at most its first 32 bytes. A salt from
  // make_account_salt has 32 digits and is used whole in both.
  const std::string_view round_salt =
      salt.substr(0, std::min(salt.size(), account_hash::kLegacySaltBytesPerRound));
  // Counting starts at 1 because the hash above is the first round: 2047 passes here make 2048 in
  // total.
  for (int round = 1; round < account_hash::kLegacyRounds; ++round) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, h.data(), h.size());
    crypto_hash_sha256_update(&state, bytes_of(round_salt).data(), round_salt.size());
    // The old digest was absorbed by the update above, so h can be overwritten in place.
    crypto_hash_sha256_final(&state, h.data());
    sodium_memzero(&state, sizeof state);
  }
  std::string out = hex_lower(h);
  sodium_memzero(h.data(), h.size());
  return out;
}

// False covers a wrong password, a malformed stored value and a failed Argon2 computation alike;
// the caller cannot tell them apart.
bool verify_account_password(std::string_view salt, std::string_view password,
                             std::string_view stored) {
  platform::init_sodium_once();
  // The prefix decides the format. A legacy hash is all hexadecimal digits, so it cannot begin
  // with "$".
  if (stored.starts_with(account_hash::kArgon2Prefix)) {
    // The verifier reads a NUL-terminated string of at most STRBYTES bytes.
    if (stored.size() >= crypto_pwhash_STRBYTES ||
        stored.find('\0') != std::string_view::npos) {
      return false;
    }
    // The size test above leaves at least one zero after the copied text, which terminates it.
    char str[crypto_pwhash_STRBYTES] = {0};
    std::memcpy(str, stored.data(), stored.size());
    SecretBuffer input;
    argon2_input(input, salt, password);
    return crypto_pwhash_str_verify(str, reinterpret_cast<const char*>(input.data()),
                                    input.size()) == 0;
  }
  // This must precede the comparison, which reads 64 bytes from stored whatever its real size.
  if (stored.size() != account_hash::kLegacyHashDigits) return false;
  const std::string computed = hash_legacy_account_password(salt, password);
  // sodium_memcmp takes the same time wherever the digits differ. It compares exact bytes, so
  // upper-case digits do not match.
  const bool same = sodium_memcmp(computed.data(), stored.data(), computed.size()) == 0;
  return same;
}

}  // namespace tovrik
