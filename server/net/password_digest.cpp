/*
 * Reduces a password to 64 bits: trim, cut, rewrite as six capitals when the cut text reads as a
 * room code, then hash. The two digests being compared match only if both sides keep this order.
 */
#include "server/net/password_digest.h"

#include <string>

#include "proto/text.h"
#include "proto/wire.h"

namespace tovrik {
namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

std::uint64_t splitmix64_finalize(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool is_room_code_char(unsigned char c) {
  return wire::kRoomCodeAlphabet.find(static_cast<char>(c)) != std::string_view::npos;
}

// The six capitals when the text is a room code written loosely, else nothing.
bool room_code_form(std::string_view text, std::string& code) {
  code.clear();
  for (unsigned char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    // A seventh code character fails here before it is appended. After a failure `code` may hold a
    // partial result, which the caller ignores.
    if (!is_room_code_char(c) || code.size() == 6) return false;
    code.push_back(static_cast<char>(c));
  }
  return code.size() == 6;
}

}  // namespace

std::uint64_t compute_password_digest(std::string_view password) {
  std::string_view trimmed = text::trim(password);
  if (trimmed.empty()) return 0;
  std::string_view cut = text::cut_at_boundary(trimmed, kPasswordDigestMaxBytes);

  std::string code;
  std::string_view input = room_code_form(cut, code) ? std::string_view(code) : cut;

  std::uint64_t h = kPasswordDigestOffsetBasis;
  for (unsigned char b : input) h = (h ^ b) * kFnvPrime;
  std::uint64_t x = h ^ kPasswordDigestMixConstant;
  // The finaliser is a bijection that maps 0 to 0, so catching x == 0 is enough to keep the digest
  // 0 for empty passwords.
  if (x == 0) return 1;
  return splitmix64_finalize(x);
}

}  // namespace tovrik
