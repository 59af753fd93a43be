// Player states from arbitrary bytes: no crash, and a decoded state survives
// two rounds of encoding (the first may clamp and cut, the second must not).
#include <cstddef>
#include <cstdint>

#include "proto/tvcp_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  auto m1 = tvcp::decode_player_state(wire::ByteView(data, size));
  if (!m1) return 0;
  const auto e1 = tvcp::encode_player_state(*m1);
  auto m2 = tvcp::decode_player_state(wire::ByteView(e1.data(), e1.size()));
  if (!m2) __builtin_trap();
  const auto e2 = tvcp::encode_player_state(*m2);
  auto m3 = tvcp::decode_player_state(wire::ByteView(e2.data(), e2.size()));
  if (!m3 || !(*m3 == *m2)) __builtin_trap();
  return 0;
}
