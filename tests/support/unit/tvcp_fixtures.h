// Shared pieces of the game and kind 6 to 8 codec tests: the header values
// the golden datagrams carry, float specials, and a readable failure print.
#pragma once

#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>

#include "proto/tvcp_kind6.h"
#include "tests/support/unit/byte_builder.h"
#include "tests/support/unit/golden.h"  // save_seed

namespace tovrik::testing {

inline constexpr std::uint32_t kSender = 0x0A0B0C0D;
inline constexpr tvcp::SharedHeader kHeader{0x11, kSender, 0x2233};
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

// The 16-byte header of kinds 6 to 8 carrying kHeader's fields.
inline ByteBuilder shared_header(unsigned kind, unsigned sub_kind, unsigned payload_len) {
  return ByteBuilder()
      .magic_tvcp(kind)
      .u8(sub_kind)
      .u8(kHeader.header_byte)
      .u32(kHeader.sender_id)
      .u16(kHeader.header_word)
      .u16(payload_len);
}

// "<label> <number>, encoded: 54 56 ..." for a decoded message.
template <class Bytes>
void print_encoded(const char* label, unsigned number, const Bytes& encoded, std::ostream* os) {
  *os << label << ' ' << number << ", encoded:";
  for (auto b : encoded) *os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(b);
}

}  // namespace tovrik::testing
