// Game messages: the two-round property, and the relay path of the three
// extended kinds (decode, pick the extension out, rebuild with another sender).
#include <cstddef>
#include <cstdint>
#include <variant>

#include "proto/tvcp_game.h"
#include "tests/fuzz/two_rounds.h"

using namespace tovrik;
using namespace tovrik::tvcp;
using fuzz::require;

namespace {

// Input first goes through the shared two-round check. If it decodes to one of the three extended
// bodies, it is then rebuilt from the decoded fields and the extension read from the raw bytes,
// with this constant as the new sender. The rebuilt datagram must give back the same body and the
// same extension.
constexpr std::uint32_t kRelaySender = 7;

void check_rebuilt(const wire::Bytes& out, const GameBody& expected) {
  require(out.size() <= wire::kMaxDatagram);
  auto back = decode_game_message(out);
  require(back.has_value() && back->sender_id == kRelaySender && back->body == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wire::ByteView x(data, size);
  fuzz::check_two_rounds(x, decode_game_message, encode_game_message);

  const auto extra5 = read_game_message_5_extra(x);
  const auto extra8 = read_game_message_8_extra(x);
  const auto long11 = read_game_message_11_long(x);
  auto m = decode_game_message(x);
  if (!m) return 0;

  if (const auto* pd = std::get_if<PlayerDamage>(&m->body)) {
    const auto out = encode_game_message_5(kRelaySender, pd->target_id, pd->amount, pd->c, pd->d, pd->e,
                                           extra5.value_or(0));
    check_rebuilt(out, *pd);
    // Compares optionals: a missing extension is passed to the encoder as 0 and must read back as
    // missing, not as 0.
    require(read_game_message_5_extra(out) == extra5);
  } else if (const auto* k8 = std::get_if<InnerKind8>(&m->body)) {
    const auto out = encode_game_message_8(kRelaySender, k8->id, k8->b, k8->c, k8->d, extra8.value_or(0));
    check_rebuilt(out, *k8);
    require(read_game_message_8_extra(out) == extra8);
  } else if (const auto* k11 = std::get_if<InnerKind11>(&m->body); k11 && long11) {
    // Runs only when the long form was read. The last three fields come from it, yet the body must
    // still decode equal to the received one.
    const auto out = encode_game_message_11(kRelaySender, k11->id, k11->b, long11->c, long11->d, long11->e);
    check_rebuilt(out, *k11);
    require(read_game_message_11_long(out) == long11);
  }
  return 0;
}
