// Kill-feed lines from arbitrary bytes: no crash, re-encodings stay within
// 1200 bytes, and a decoded line survives two rounds of encoding.
#include <cstddef>
#include <cstdint>

#include "proto/tvcp_chat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  auto m1 = tvcp::decode_kill_feed(wire::ByteView(data, size));
  if (!m1) return 0;
  const auto e1 = tvcp::encode_kill_feed(*m1);
  if (e1.size() > wire::kMaxDatagram) __builtin_trap();
  auto m2 = tvcp::decode_kill_feed(e1);
  if (!m2) __builtin_trap();
  const auto e2 = tvcp::encode_kill_feed(*m2);
  if (e2.size() > wire::kMaxDatagram) __builtin_trap();
  auto m3 = tvcp::decode_kill_feed(e2);
  if (!m3 || !(*m3 == *m2)) __builtin_trap();
  return 0;
}
