// Client kind 8: five sub-kinds of client-to-client messages behind the
// header shared with kinds 6 and 7. Sub-kind 4 moves the server-wide token
// from one player to another; the server follows it through `active` and
// `holder_id` and interprets no other field.
//
// Decoded floats are always finite (every float field is checked), so the
// defaulted equality of these structs is exact. The encoder writes floats as
// stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "proto/tvcp_kind6.h"
#include "proto/wire.h"

namespace tovrik::tvcp {

struct Kind8Sub1 {
  static constexpr std::uint8_t kNumber = 1;
  std::uint8_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
  bool operator==(const Kind8Sub1&) const = default;
};

struct Kind8Sub2 {
  static constexpr std::uint8_t kNumber = 2;
  std::uint8_t a = 0;  // at most 3
  std::uint16_t b = 0;
  std::uint32_t c = 0;
  Vec3 point_a{};
  Vec3 point_b{};
  bool operator==(const Kind8Sub2&) const = default;
};

struct Kind8Sub3 {
  static constexpr std::uint8_t kNumber = 3;
  std::uint32_t a = 0;
  float b = 0.0f;  // finite, not negative (-0.0 passes), no upper bound
  std::uint32_t c = 0;
  bool d = false;
  bool operator==(const Kind8Sub3&) const = default;
};

// Hands the token on: `holder_id` is the player who is to hold it.
struct Kind8TokenUpdate {
  static constexpr std::uint8_t kNumber = 4;
  bool active = false;
  std::uint16_t a = 0;
  std::uint32_t holder_id = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  bool operator==(const Kind8TokenUpdate&) const = default;
};

struct Kind8Sub5Record {
  std::uint64_t a = 0;
  Vec3 point{};
  std::array<float, 3> b{};  // each |v| <= 720
  bool operator==(const Kind8Sub5Record&) const = default;
};

struct Kind8Sub5 {
  static constexpr std::uint8_t kNumber = 5;
  static constexpr std::size_t kRecordsMax = 16;
  std::uint32_t a = 0;
  std::uint16_t b = 0;
  bool c = false;
  std::vector<Kind8Sub5Record> records;
  bool operator==(const Kind8Sub5&) const = default;
};

using Kind8Body = std::variant<Kind8Sub1, Kind8Sub2, Kind8Sub3, Kind8TokenUpdate, Kind8Sub5>;

struct Kind8Message : SharedHeader {
  Kind8Body body;

  std::uint8_t sub_kind() const;
  bool operator==(const Kind8Message&) const = default;
};

// Nothing when the datagram breaks any rule.
std::optional<Kind8Message> decode_kind8_message(wire::ByteView datagram);

// Never fails; the record list is cut to 16.
wire::Bytes encode_kind8_message(const Kind8Message& message);

}  // namespace tovrik::tvcp
