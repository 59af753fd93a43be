/*
 * Translates chat and kill-feed lines to and from single datagrams. Both kinds carry fixed fields,
 * then one length byte per string, then the string bytes back to back. The decoders check size and
 * header before reading any field, refuse lengths over the limits, and replace empty names with a
 * fixed word. The encoders leave room for the length bytes, write the strings and then go back to
 * fill in the lengths.
 */
#include "proto/tvcp_chat.h"

#include "proto/tvcp_state.h"

namespace tovrik::tvcp {
namespace {

bool has_header(wire::ByteView datagram, std::size_t min_len, std::uint8_t kind) {
  if (datagram.size() < min_len || datagram.size() > wire::kMaxDatagram) return false;
  auto h = wire::read_header(datagram);
  return h && h->magic == wire::kMagicTvcp && h->version == wire::kVersionTvcp && h->kind == kind;
}

std::string or_default(std::string text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

std::optional<ChatMessage> decode_chat_message(wire::ByteView datagram) {
  if (!has_header(datagram, kChatMinLen, kKindChat)) return std::nullopt;
  wire::WireReader r(datagram, wire::kHeaderLen);
  ChatMessage m;
  // The 16-byte minimum covers the 6 header bytes and the 10 bytes of fixed fields, which is why
  // these reads are dereferenced without a test.
  const std::uint8_t kind = *r.read_u8();
  // An unknown kind does not drop the line: 7, for example, becomes 0.
  m.chat_kind = kind <= 3 ? kind : 0;
  m.chat_flags = *r.read_u8();
  m.sender_id = *r.read_u32();
  m.sequence = *r.read_u16();
  const std::uint8_t name_len = *r.read_u8();
  const std::uint8_t text_len = *r.read_u8();
  if (name_len > kMaxChatNameLen || text_len == 0 || text_len > kMaxChatTextLen) return std::nullopt;
  auto name = r.read_fixed_str(name_len);
  auto text = name ? r.read_fixed_str(text_len) : std::nullopt;
  // A nonzero length is not enough, because a text of white space alone is empty once read. This
  // test also covers a failed name, so `*name` below has a value.
  if (!text || text->empty()) return std::nullopt;
  m.sender_name = or_default(std::move(*name), "Peer");
  m.text = std::move(*text);
  return m;
}

wire::Bytes encode_chat_message(const ChatMessage& m) {
  wire::WireWriter w(kChatMinLen + kMaxChatNameLen + kMaxChatTextLen);
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, kKindChat);
  w.u8(m.chat_kind).u8(m.chat_flags).u32(m.sender_id).u16(m.sequence);
  // An offset is kept rather than a pointer, as appending the strings may move the buffer.
  const std::size_t lens_at = w.size();
  w.zeros(2);
  const std::size_t name_len = w.text(m.sender_name, kMaxChatNameLen);
  const std::size_t text_len = w.text(m.text, kMaxChatTextLen);
  // The limits of 24 and 120 keep both lengths within one byte.
  w.buffer()[lens_at] = static_cast<std::uint8_t>(name_len);
  w.buffer()[lens_at + 1] = static_cast<std::uint8_t>(text_len);
  return w.take();
}

std::optional<KillFeed> decode_kill_feed(wire::ByteView datagram) {
  if (!has_header(datagram, kKillFeedMinLen, kKindKillFeed)) return std::nullopt;
  wire::WireReader r(datagram, wire::kHeaderLen);
  KillFeed f;
  f.feed_kind = *r.read_u8();
  (void)r.read_u8();  // reserved
  f.player_id = *r.read_u32();
  f.target_id = *r.read_u32();
  f.weapon_id = *r.read_u32();
  const std::uint8_t player_len = *r.read_u8();
  const std::uint8_t target_len = *r.read_u8();
  const std::uint8_t weapon_len = *r.read_u8();
  (void)r.read_u8();  // reserved
  if (player_len > kMaxKillFeedNameLen || target_len > kMaxKillFeedNameLen ||
      weapon_len > kMaxKillFeedNameLen)
    return std::nullopt;
  auto player = r.read_fixed_str(player_len);
  auto target = player ? r.read_fixed_str(target_len) : std::nullopt;
  auto weapon = target ? r.read_fixed_str(weapon_len) : std::nullopt;
  // Each read depends on the one before, so this one test covers all three strings.
  if (!weapon) return std::nullopt;
  f.player_name = or_default(std::move(*player), "Player");
  f.target_name = or_default(std::move(*target), "Target");
  f.weapon_name = or_default(std::move(*weapon), "Weapon");
  return f;
}

wire::Bytes encode_kill_feed(const KillFeed& f) {
  wire::WireWriter w(kKillFeedMinLen + 3 * kMaxKillFeedNameLen);
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, kKindKillFeed);
  w.u8(f.feed_kind).u8(0).u32(f.player_id).u32(f.target_id).u32(f.weapon_id);
  const std::size_t lens_at = w.size();
  // Three length bytes and the reserved byte, which stays 0.
  w.zeros(4);
  const std::size_t player_len = w.text(f.player_name, kMaxKillFeedNameLen);
  const std::size_t target_len = w.text(f.target_name, kMaxKillFeedNameLen);
  const std::size_t weapon_len = w.text(f.weapon_name, kMaxKillFeedNameLen);
  w.buffer()[lens_at] = static_cast<std::uint8_t>(player_len);
  w.buffer()[lens_at + 1] = static_cast<std::uint8_t>(target_len);
  w.buffer()[lens_at + 2] = static_cast<std::uint8_t>(weapon_len);
  return w.take();
}

}  // namespace tovrik::tvcp
