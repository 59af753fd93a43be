// Kind 7: the two-round property.
#include <cstddef>
#include <cstdint>

#include "proto/tvcp_kind7.h"
#include "tests/fuzz/two_rounds.h"

// Hands the raw input to the shared check, which returns early when the bytes do not decode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  fuzz::check_two_rounds(wire::ByteView(data, size), tvcp::decode_kind7_message, tvcp::encode_kind7_message);
  return 0;
}
