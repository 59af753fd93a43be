// Kind 6: the two-round property, and the relay encoder that puts the
// received byte 53 back into sub-kind 2.
#include <cstddef>
#include <cstdint>

#include "proto/tvcp_kind6.h"
#include "tests/fuzz/two_rounds.h"

using namespace tovrik;
using namespace tovrik::tvcp;
using fuzz::require;

// After the two-round check, the relay encoder must produce a datagram that decodes the same as
// the plain encoding does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wire::ByteView x(data, size);
  fuzz::check_two_rounds(x, decode_kind6_message, encode_kind6_message);

  auto m = decode_kind6_message(x);
  if (!m) return 0;
  // The size test comes first, so short input is not indexed. Anything but sub-kind 2 relays 0.
  const std::uint8_t relay_byte = size > kKind6RelayByteOffset && data[6] == 2 ? data[kKind6RelayByteOffset] : 0;
  const auto relayed = encode_kind6_relay(*m, relay_byte);
  require(relayed.size() <= wire::kMaxDatagram);
  require(decode_kind6_message(relayed) == decode_kind6_message(encode_kind6_message(*m)));
  if (m->sub_kind() == 2) require(relayed[kKind6RelayByteOffset] == relay_byte);
  return 0;
}
