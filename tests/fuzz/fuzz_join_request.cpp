// Join requests from arbitrary bytes: no crash, texts come out valid and
// within their limits once cut; a reply built from them stays within 1200 bytes.
#include <cstddef>
#include <cstdint>

#include "proto/admission.h"
#include "proto/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  auto req = tvsa::decode_join_request(wire::ByteView(data, size));
  if (!req) return 0;
  if (req->join_mode > 3) __builtin_trap();
  if (!text::is_valid_utf8(req->player_uid) || !text::is_valid_utf8(req->display_name)) __builtin_trap();
  const std::uint8_t caps = static_cast<std::uint8_t>(req->password_digest);
  const auto reply = tvsa::encode_join_reply(
      tvsa::JoinReply{static_cast<std::uint8_t>(req->join_mode & 1), 1, 8, req->display_name + req->player_uid}, caps);
  if (reply.size() > wire::kMaxDatagram || reply.size() < 14 || reply[7] > tvsa::kMaxReplyTextLen) __builtin_trap();
  return 0;
}
