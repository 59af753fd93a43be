// Relay-layer datagrams from arbitrary bytes: no crash, re-encodings stay
// within 1200 bytes, and a decoded message survives two rounds of encoding.
#include <cstddef>
#include <cstdint>

#include "proto/tvrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  const auto m1 = tvrl::decode_relay_message(wire::ByteView(data, size));
  if (tvrl::is_invalid(m1)) return 0;
  const auto e1 = tvrl::encode_relay_message(m1);
  if (e1.size() > wire::kMaxDatagram) __builtin_trap();
  const auto m2 = tvrl::decode_relay_message(e1);
  if (tvrl::is_invalid(m2) || m2.index() != m1.index()) __builtin_trap();
  const auto e2 = tvrl::encode_relay_message(m2);
  if (e2.size() > wire::kMaxDatagram) __builtin_trap();
  if (!(tvrl::decode_relay_message(e2) == m2)) __builtin_trap();
  return 0;
}
