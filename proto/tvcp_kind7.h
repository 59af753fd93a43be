// Client kind 7: seventeen sub-kinds of client-to-client messages (single
// records, paged lists, texts, a 4 x 4 matrix, a clock) behind the header
// shared with kinds 6 and 8. The server only checks, normalises and relays them.
//
// Decoded floats are always finite (every float field is checked), so the
// defaulted equality of these structs is exact.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/fields.h"
#include "proto/tvcp_kind6.h"
#include "proto/wire.h"

namespace tovrik::tvcp {

using fields::Page;
using fields::Quaternion;

struct Kind7Sub1 {
  static constexpr std::uint8_t kNumber = 1;
  std::uint32_t a = 0;
  std::uint16_t b = 0;
  bool c = false;
  bool d = false;
  std::uint8_t e = 0;  // at most 6
  bool f = false;
  std::uint8_t g = 0;  // at most 2
  Vec3 point_a{};      // written as stored
  Vec3 point_b{};      // written as stored
  bool operator==(const Kind7Sub1&) const = default;
};

struct Kind7Sub2 {
  static constexpr std::uint8_t kNumber = 2;
  std::uint32_t a = 0;
  bool b = false;
  std::uint8_t c = 0;
  std::uint8_t d = 0;
  bool operator==(const Kind7Sub2&) const = default;
};

struct Kind7Sub3 {
  static constexpr std::uint8_t kNumber = 3;
  std::uint64_t a = 0;
  Vec3 point{};    // written as stored
  float b = 0.0f;  // 0..10000, written as stored
  std::uint32_t c = 0;
  bool d = false;
  bool operator==(const Kind7Sub3&) const = default;
};

struct Kind7Sub4 {
  static constexpr std::uint8_t kNumber = 4;
  std::uint32_t a = 0;
  std::uint8_t b = 0;
  std::uint16_t c = 0;
  bool operator==(const Kind7Sub4&) const = default;
};

struct Kind7Sub5 {
  static constexpr std::uint8_t kNumber = 5;
  std::uint64_t a = 0;
  Vec3 point{};    // written as stored
  float b = 0.0f;  // written as stored
  std::uint32_t c = 0;
  bool operator==(const Kind7Sub5&) const = default;
};

struct Kind7Sub6 {
  static constexpr std::uint8_t kNumber = 6;
  bool a = false;
  std::uint8_t b = 2;  // 2..8
  std::uint32_t c = 0;
  bool operator==(const Kind7Sub6&) const = default;
};

struct Kind7Sub7 {
  static constexpr std::uint8_t kNumber = 7;
  bool a = false;
  std::int8_t b = 0;  // -2..7
  std::uint16_t c = 0;
  std::uint32_t d = 0;
  std::uint32_t e = 0;
  std::uint32_t f = 0;
  Vec3 point_a{};  // all-or-zero
  Vec3 point_b{};  // all-or-zero
  bool operator==(const Kind7Sub7&) const = default;
};

struct Kind7Sub8 {
  static constexpr std::uint8_t kNumber = 8;
  std::uint8_t a = 0;
  std::int8_t b = 0;  // -2..7
  std::uint16_t c = 0;
  std::uint32_t d = 0;
  Vec3 point{};    // all-or-zero
  float e = 0.0f;  // non-finite written as 0
  std::uint32_t f = 0;
  bool operator==(const Kind7Sub8&) const = default;
};

struct Kind7Sub9 {
  static constexpr std::uint8_t kNumber = 9;
  static constexpr std::size_t kTextAMax = 64;
  static constexpr std::size_t kTextBMax = 240;
  std::uint8_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
  std::string text_a;  // may be empty
  std::string text_b;  // may be empty
  bool operator==(const Kind7Sub9&) const = default;
};

struct Kind7Sub10Record {
  static constexpr std::size_t kValuesMax = 8;
  static constexpr std::size_t kTextMax = 32;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  bool d = false;
  Vec3 point{};    // all-or-zero
  float e = 0.0f;  // 0..50000
  std::vector<std::uint32_t> values;
  std::string text;
  bool operator==(const Kind7Sub10Record&) const = default;
};

struct Kind7Sub10 {
  static constexpr std::uint8_t kNumber = 10;
  static constexpr std::size_t kRecordsMax = 8;
  std::uint32_t a = 0;
  Page page;
  std::vector<Kind7Sub10Record> records;
  bool operator==(const Kind7Sub10&) const = default;
};

struct Kind7Sub11Record {
  std::uint64_t a = 0;
  Vec3 point{};  // all-or-zero
  std::uint32_t b = 0;
  bool c = false;
  std::uint8_t d = 0;
  bool operator==(const Kind7Sub11Record&) const = default;
};

struct Kind7Sub11 {
  static constexpr std::uint8_t kNumber = 11;
  static constexpr std::size_t kRecordsMax = 32;
  std::vector<Kind7Sub11Record> records;
  bool operator==(const Kind7Sub11&) const = default;
};

struct Kind7Sub12 {
  static constexpr std::uint8_t kNumber = 12;
  Vec3 point{};  // all-or-zero
  std::uint32_t a = 0;
  bool b = false;
  bool operator==(const Kind7Sub12&) const = default;
};

struct Kind7Sub13Record {
  std::uint16_t a = 0;
  std::uint8_t b = 0;
  std::uint64_t c = 0;
  Vec3 point{};           // all-or-zero
  Quaternion rotation{};  // written as (0, 0, 0, 1) unless all four are finite
  bool operator==(const Kind7Sub13Record&) const = default;
};

struct Kind7Sub13 {
  static constexpr std::uint8_t kNumber = 13;
  static constexpr std::size_t kRecordsMax = 24;
  std::uint32_t a = 0;
  Page page;
  std::vector<Kind7Sub13Record> records;
  bool operator==(const Kind7Sub13&) const = default;
};

struct Kind7Sub14 {
  static constexpr std::uint8_t kNumber = 14;
  bool a = false;
  bool b = false;
  std::uint32_t c = 0;
  bool operator==(const Kind7Sub14&) const = default;
};

struct Kind7Sub15 {
  static constexpr std::uint8_t kNumber = 15;
  bool a = false;
  std::array<float, 16> matrix{};  // 4 x 4; non-finite elements written as 0
  float b = 50.0f;                 // 5..150
  bool operator==(const Kind7Sub15&) const = default;
};

struct Kind7Sub16 {
  static constexpr std::uint8_t kNumber = 16;
  std::uint32_t a = 0;
  std::uint8_t clock_hour = 0;    // 0..23
  std::uint8_t clock_minute = 0;  // 0..59
  bool b = false;
  bool c = false;
  float d = 0.0f;  // 0..1
  bool operator==(const Kind7Sub16&) const = default;
};

struct Kind7Sub17Record {
  std::uint32_t id = 0;  // never 0 when decoded
  std::uint16_t b = 0;
  std::int8_t c = 0;  // -1..7
  std::uint8_t d = 0;
  std::uint64_t e = 0;
  std::uint32_t f = 0;
  std::uint32_t g = 0;
  bool operator==(const Kind7Sub17Record&) const = default;
};

struct Kind7Sub17 {
  static constexpr std::uint8_t kNumber = 17;
  static constexpr std::size_t kRecordsMax = 32;
  std::uint32_t a = 0;
  std::vector<Kind7Sub17Record> records;
  bool operator==(const Kind7Sub17&) const = default;
};

using Kind7Body = std::variant<Kind7Sub1, Kind7Sub2, Kind7Sub3, Kind7Sub4, Kind7Sub5, Kind7Sub6, Kind7Sub7,
                               Kind7Sub8, Kind7Sub9, Kind7Sub10, Kind7Sub11, Kind7Sub12, Kind7Sub13,
                               Kind7Sub14, Kind7Sub15, Kind7Sub16, Kind7Sub17>;

struct Kind7Message : SharedHeader {
  Kind7Body body;

  std::uint8_t sub_kind() const;
  bool operator==(const Kind7Message&) const = default;
};

// Nothing when the datagram breaks any rule.
std::optional<Kind7Message> decode_kind7_message(wire::ByteView datagram);

// Never fails; lists and texts are cut to their limits.
wire::Bytes encode_kind7_message(const Kind7Message& message);

}  // namespace tovrik::tvcp
