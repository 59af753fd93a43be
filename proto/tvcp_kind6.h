// Client kinds 6, 7 and 8 share one 16-byte header (sub-kind, three carried
// header fields, a u16 payload length); this file holds that header and
// kind 6, the player's standing state that the server also keeps per session
// for players who join later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/fields.h"
#include "proto/wire.h"

namespace tovrik::tvcp {

using wire::Vec3;

inline constexpr std::size_t kSharedHeaderLen = 16;

// The header fields every kind-6, kind-7 and kind-8 message carries through
// the server unchanged, except `sender_id`, which the server sets to the
// sender's session id before relaying.
struct SharedHeader {
  std::uint8_t header_byte = 0;  // byte 7
  std::uint32_t sender_id = 0;   // bytes 8..11
  std::uint16_t header_word = 0;  // bytes 12..13
  bool operator==(const SharedHeader&) const = default;
};

// Checks a kind-6/7/8 datagram's frame (16 to 1200 bytes, magic, version 3,
// `kind`, payload inside the datagram) and hands the sub-kind and a reader
// bounded to the declared payload to `read_body`. Nothing when the frame or
// the body fails.
std::optional<SharedHeader> decode_shared(
    wire::ByteView datagram, std::uint8_t kind,
    const std::function<bool(std::uint8_t sub_kind, fields::FieldReader& payload)>& read_body);

// Writes the header, the payload through `write_body`, and the payload length.
wire::Bytes encode_shared(std::uint8_t kind, std::uint8_t sub_kind, const SharedHeader& header,
                          std::size_t reserve,
                          const std::function<void(fields::FieldWriter& payload)>& write_body);

// A whole kind-6/7/8 message: `layout(io, body)` reads or writes the body
// alternative the sub-kind names.
template <class Message, class Layout>
std::optional<Message> decode_shared_message(wire::ByteView datagram, std::uint8_t kind, const Layout& layout) {
  Message m;
  auto h = decode_shared(datagram, kind, [&](std::uint8_t sub_kind, fields::FieldReader& io) {
    return fields::read_alternative(sub_kind, m.body, [&](auto& body) { return layout(io, body); });
  });
  if (!h) return std::nullopt;
  static_cast<SharedHeader&>(m) = *h;
  return m;
}

template <class Message, class Layout>
wire::Bytes encode_shared_message(const Message& m, std::uint8_t kind, std::size_t reserve,
                                  const Layout& layout) {
  return encode_shared(kind, fields::number_of(m.body), m, reserve, [&](fields::FieldWriter& io) {
    std::visit([&](const auto& body) { layout(io, body); }, m.body);
  });
}

// Kind 6.

inline constexpr std::size_t kKind6Sub1PairsMax = 64;
inline constexpr std::size_t kKind6Sub2PairsMax = 24;
inline constexpr std::size_t kKind6NameMax = 24;
// Offset of sub-kind 2's relay byte, which the server passes through unread.
inline constexpr std::size_t kKind6RelayByteOffset = 53;

struct Kind6Pair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const Kind6Pair&) const = default;
};

// Tail 0xB1 of sub-kind 1; the member defaults are its values when absent.
struct Kind6TailB1 {
  std::uint8_t a = 255;
  std::uint16_t b = 1000;  // 350..3000
  std::int16_t c = 0;      // -1500..2000
  std::int16_t d = 0;      // -1000..2000
  std::uint16_t e = 0;     // at most 1500
  bool operator==(const Kind6TailB1&) const = default;
};

// Tail 0xB2 of sub-kind 1; all zero when absent.
struct Kind6TailB2 {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  bool operator==(const Kind6TailB2&) const = default;
};

struct Kind6Sub1 {
  static constexpr std::uint8_t kNumber = 1;
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint8_t d = 0;
  std::vector<Kind6Pair> pairs;  // at most 64 on the wire
  Kind6TailB1 tail_b1;
  Kind6TailB2 tail_b2;
  bool operator==(const Kind6Sub1&) const = default;
};

struct Kind6Sub2 {
  static constexpr std::uint8_t kNumber = 2;
  std::uint64_t a = 0;
  std::array<std::array<std::uint8_t, 3>, 5> groups{};  // five opaque 3-byte values
  std::uint8_t b = 0;
  std::uint64_t c = 0;
  std::uint32_t d = 0;
  std::vector<Kind6Pair> pairs;  // at most 24 on the wire
  std::uint8_t trailing = 0;     // optional last byte, written only when not 0
  bool operator==(const Kind6Sub2&) const = default;
};

struct Kind6Sub3 {
  static constexpr std::uint8_t kNumber = 3;
  std::uint8_t a = 0;  // 1..3 when decoded, else 0
  std::uint8_t b = 0;  // at most 2
  bool c = false;
  std::uint8_t d = 0;
  std::string name;    // at most 24 bytes; "Peer" when empty
  bool operator==(const Kind6Sub3&) const = default;
};

using Kind6Body = std::variant<Kind6Sub1, Kind6Sub2, Kind6Sub3>;

struct Kind6Message : SharedHeader {
  Kind6Body body;

  std::uint8_t sub_kind() const;
  bool operator==(const Kind6Message&) const = default;
};

// Nothing when the datagram breaks any rule.
std::optional<Kind6Message> decode_kind6_message(wire::ByteView datagram);

// Never fails; lists and the name are cut to their limits.
wire::Bytes encode_kind6_message(const Kind6Message& message);

// As encode_kind6_message, except that a sub-kind 2 message carries
// `relay_byte` at byte 53 (the byte the decoder reads and discards).
wire::Bytes encode_kind6_relay(const Kind6Message& message, std::uint8_t relay_byte);

// The relay byte of a received kind-6 datagram: byte 53 when the datagram is
// of sub-kind 2 and long enough to hold it, else 0.
std::uint8_t read_kind6_relay_byte(wire::ByteView datagram);

}  // namespace tovrik::tvcp
