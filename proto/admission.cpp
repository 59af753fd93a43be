/*
 * Reads join requests in wire order, giving up at the first failed check, and builds join replies,
 * whose text length is filled in once the text has been written.
 */
#include "proto/admission.h"

namespace tovrik::tvsa {

std::optional<JoinRequest> decode_join_request(wire::ByteView datagram) {
  if (datagram.size() < kJoinRequestMinLen || datagram.size() > wire::kMaxDatagram) return std::nullopt;
  wire::WireReader r(datagram);
  // The fixed fields take 4+1+1+1+5+8+1+1 = 22 bytes, the minimum checked above, so they are
  // dereferenced untested; only the two texts can run short.
  auto magic = r.read_u32();
  auto version = r.read_u8();
  auto type = r.read_u8();
  if (*magic != wire::kMagicTvsa || *version != wire::kVersionTvsa || *type != kTypeJoinRequest)
    return std::nullopt;
  JoinRequest req;
  const std::uint8_t mode = *r.read_u8();
  // An unknown mode falls back to 0 instead of rejecting the request.
  req.join_mode = mode <= 3 ? mode : 0;
  (void)r.read_bytes(5);  // reserved
  req.password_digest = *r.read_u64();
  const std::uint8_t uid_len = *r.read_u8();
  const std::uint8_t name_len = *r.read_u8();
  if (uid_len > kMaxPlayerUidLen || name_len > kMaxDisplayNameLen) return std::nullopt;
  auto uid = r.read_fixed_str(uid_len);
  if (!uid) return std::nullopt;
  auto name = r.read_fixed_str(name_len);
  if (!name) return std::nullopt;
  req.player_uid = std::move(*uid);
  req.display_name = std::move(*name);
  return req;
}

std::uint8_t join_capabilities(bool allow_trainer, bool admin_trainer, bool require_account_auth) {
  // The final XOR inverts bit 0, which means restricted: allow_trainer alone gives 1 ^ 1 = 0, all
  // three off give 1, all three on give 7 ^ 1 = 6.
  const unsigned v = ((admin_trainer ? 1u : 0u) << 1 | (allow_trainer ? 1u : 0u) |
                      (require_account_auth ? 1u : 0u) << 2) ^ 1u;
  return static_cast<std::uint8_t>(v);
}

wire::Bytes encode_join_reply(const JoinReply& reply, std::uint8_t capabilities) {
  wire::WireWriter w(64);
  w.header(wire::kMagicTvsa, wire::kVersionTvsa, kTypeJoinReply);
  w.u8(reply.status);
  const std::size_t len_at = w.size();
  w.u8(0).u32(reply.session_id).u16(reply.max_players);
  const std::size_t text_len = w.text(reply.text, kMaxReplyTextLen);
  // The text may have been cut, so the length byte takes the count actually written.
  w.buffer()[len_at] = static_cast<std::uint8_t>(text_len);
  // Only an admitting reply tells the client its capabilities.
  if (capabilities != 0 && reply.status == kStatusAdmitted) w.u8(capabilities);
  return w.take();
}

}  // namespace tovrik::tvsa
