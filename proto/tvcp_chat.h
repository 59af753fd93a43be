// Texts between players ("TVCP" kinds 9 and 10): chat lines and kill-feed lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "proto/wire.h"

namespace tovrik::tvcp {

inline constexpr std::size_t kChatMinLen = 16;
inline constexpr std::size_t kMaxChatNameLen = 24;
inline constexpr std::size_t kMaxChatTextLen = 120;
// chat_flags of the lines the server writes itself.
inline constexpr std::uint8_t kChatFlagsServer = 2;

inline constexpr std::size_t kKillFeedMinLen = 24;
inline constexpr std::size_t kMaxKillFeedNameLen = 24;

struct ChatMessage {
  std::uint8_t chat_kind = 0;   // 0..3
  std::uint8_t chat_flags = 0;  // carried unchanged
  std::uint32_t sender_id = 0;  // 0 for the server's own lines
  std::uint16_t sequence = 0;
  std::string sender_name;      // at most 24 bytes on the wire
  std::string text;             // 1 to 120 bytes on the wire

  bool operator==(const ChatMessage&) const = default;
};

struct KillFeed {
  std::uint8_t feed_kind = 0;   // carried unchanged
  std::uint32_t player_id = 0;
  std::uint32_t target_id = 0;
  std::uint32_t weapon_id = 0;
  std::string player_name;      // each at most 24 bytes on the wire
  std::string target_name;
  std::string weapon_name;

  bool operator==(const KillFeed&) const = default;
};

// Nothing when any check fails (including a text that is empty once trimmed).
std::optional<ChatMessage> decode_chat_message(wire::ByteView datagram);
// Writes whatever text it is given, an empty one included.
wire::Bytes encode_chat_message(const ChatMessage& message);

std::optional<KillFeed> decode_kill_feed(wire::ByteView datagram);
wire::Bytes encode_kill_feed(const KillFeed& feed);

}  // namespace tovrik::tvcp
