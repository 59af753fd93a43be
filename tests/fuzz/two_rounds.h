// The property every decoder/encoder pair keeps on arbitrary input: when x
// decodes, its re-encoding fits in a datagram and decodes again (m2), and m2
// survives a further encode/decode unchanged, both as a value and byte for
// byte (the byte comparison also covers floats whose == would hide -0.0).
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
  const wire::Bytes e1 = encode(*m1);
  require(e1.size() <= wire::kMaxDatagram);
  auto m2 = decode(wire::ByteView(e1));
  require(m2.has_value());
  const wire::Bytes e2 = encode(*m2);
  require(e2.size() <= wire::kMaxDatagram);
  auto m3 = decode(wire::ByteView(e2));
  require(m3.has_value() && *m3 == *m2);
  require(encode(*m3) == e2);
}

}  // namespace tovrik::fuzz
