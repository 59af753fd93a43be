// Player states from arbitrary bytes: no crash, re-encodings stay within 1200 bytes, and
// a decoded message survives two rounds of encoding.
#include <cstddef>
#include <cstdint>

#include "proto/tvcp_state.h"
#include "tests/fuzz/two_rounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  fuzz::check_two_rounds(wire::ByteView(data, size), tvcp::decode_player_state, tvcp::encode_player_state);
  return 0;
}
