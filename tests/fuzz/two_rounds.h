// The property every decoder/encoder pair keeps on arbitrary input: when x
// decodes, its re-encoding fits in a datagram and decodes again (m2), and m2
// survives a further encode/decode unchanged, both as a value and byte for
// byte (the byte comparison also covers floats whose == would hide -0.0).
// `decode` takes a wire::ByteView; `encode` returns a contiguous byte
// container (a vector or a fixed array).
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/wire.h"

namespace tovrik::fuzz {

inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Decode, class Encode>
void check_two_rounds(wire::ByteView x, Decode decode, Encode encode) {
  auto m1 = decode(x);
  if (!m1) return;
  const auto e1 = encode(*m1);
  require(e1.size() <= wire::kMaxDatagram);
  auto m2 = decode(wire::ByteView(e1.data(), e1.size()));
  require(m2.has_value());
  const auto e2 = encode(*m2);
  require(e2.size() <= wire::kMaxDatagram);
  auto m3 = decode(wire::ByteView(e2.data(), e2.size()));
  require(m3.has_value() && *m3 == *m2);
  require(encode(*m3) == e2);
}

}  // namespace tovrik::fuzz
