// Game messages ("TVCP" kind 4): one in-session game event per datagram,
// a 12-byte header (inner kind, payload length, sender id) and a payload laid
// out by the inner kind. Clients send most kinds; the server builds Notice,
// Teleport, WorldTime, SpawnVehicle, MoneyUpdate and PermissionsUpdate itself,
// always with sender id 0.
//
// Decoded floats are always finite (every float field has a finiteness or
// range check), so the defaulted equality of these structs is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "proto/wire.h"

namespace tovrik::tvcp {

using wire::Vec3;

inline constexpr std::size_t kGameHeaderLen = 12;

// Limits of the texts and fields the encoder clamps to.
inline constexpr std::size_t kPeerTextNameMax = 12;
inline constexpr std::size_t kPeerTextTextMax = 48;
inline constexpr std::size_t kNoticeTitleMax = 48;
inline constexpr std::size_t kNoticeTextMax = 160;
inline constexpr std::int16_t kWeatherUnset = -1;
inline constexpr std::int16_t kWeatherMax = 32;
inline constexpr std::uint8_t kClockUnset = 255;

struct InnerKind1 {
  static constexpr std::uint8_t kNumber = 1;
  Vec3 a{};
  Vec3 b{};
  std::uint32_t c = 0;
  bool operator==(const InnerKind1&) const = default;
};

struct InnerKind2 {
  static constexpr std::uint8_t kNumber = 2;
  Vec3 a{};
  std::uint32_t b = 0;
  bool operator==(const InnerKind2&) const = default;
};

// A short text from a peer. The decoder reads everything after the name as
// the text, so a decoded text can be longer than the 48 bytes the encoder writes.
struct PeerText {
  static constexpr std::uint8_t kNumber = 3;
  std::string name;  // at most 12 bytes; "Peer" when empty
  std::string text;  // at most 48 bytes; never empty when decoded
  bool operator==(const PeerText&) const = default;
};

struct InnerKind4 {
  static constexpr std::uint8_t kNumber = 4;
  Vec3 a{};
  bool operator==(const InnerKind4&) const = default;
};

// One player hurting another. Its optional `extra` field is not part of the
// decoded message: read_game_message_5_extra() picks it out of the datagram.
struct PlayerDamage {
  static constexpr std::uint8_t kNumber = 5;
  std::uint32_t target_id = 0;
  float amount = 0.0f;  // finite, 0..10000
  std::uint32_t c = 0;
  std::uint16_t d = 0;
  bool e = false;
  bool operator==(const PlayerDamage&) const = default;
};

struct InnerKind6 {
  static constexpr std::uint8_t kNumber = 6;
  std::uint16_t a = 0;
  bool operator==(const InnerKind6&) const = default;
};

struct InnerKind7 {
  static constexpr std::uint8_t kNumber = 7;
  Vec3 a{};
  bool operator==(const InnerKind7&) const = default;
};

struct InnerKind8 {
  static constexpr std::uint8_t kNumber = 8;
  std::uint32_t id = 0;  // never 0 when decoded
  float b = 0.0f;        // 0..10000
  std::uint32_t c = 0;
  bool d = false;
  bool operator==(const InnerKind8&) const = default;
};

struct InnerKind9 {
  static constexpr std::uint8_t kNumber = 9;
  std::uint32_t id = 0;
  std::uint32_t b = 0;
  std::uint8_t c = 0;  // at most 100
  std::uint8_t d = 0;
  std::uint32_t e = 0;  // optional tail, written only when not 0
  bool operator==(const InnerKind9&) const = default;
};

struct InnerKind10 {
  static constexpr std::uint8_t kNumber = 10;
  std::uint32_t id = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  Vec3 d{};
  float e = 0.0f;
  bool operator==(const InnerKind10&) const = default;
};

// The short form; the long form's fields come from read_game_message_11_long().
struct InnerKind11 {
  static constexpr std::uint8_t kNumber = 11;
  std::uint32_t id = 0;
  std::uint32_t b = 0;
  bool operator==(const InnerKind11&) const = default;
};

struct InnerKind12 {
  static constexpr std::uint8_t kNumber = 12;
  std::uint32_t id = 0;
  bool operator==(const InnerKind12&) const = default;
};

struct InnerKind13 {
  static constexpr std::uint8_t kNumber = 13;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool operator==(const InnerKind13&) const = default;
};

struct InnerKind14 {
  static constexpr std::uint8_t kNumber = 14;
  Vec3 a{};
  Vec3 b{};
  std::uint32_t c = 0;
  float d = 0.0f;  // 0..10000
  bool operator==(const InnerKind14&) const = default;
};

struct InnerKind15 {
  static constexpr std::uint8_t kNumber = 15;
  Vec3 a{};
  std::int32_t b = 0;  // -1 or 0..255
  float c = 0.0f;      // 0..10
  bool operator==(const InnerKind15&) const = default;
};

struct InnerKind16 {
  static constexpr std::uint8_t kNumber = 16;
  bool a = false;
  std::uint32_t b = 0;
  Vec3 c{};
  std::uint32_t d = 0;
  std::uint32_t e = 0;
  bool operator==(const InnerKind16&) const = default;
};

struct InnerKind17 {
  static constexpr std::uint8_t kNumber = 17;
  std::uint32_t a = 0;
  std::uint8_t b = 0;  // 6 bits
  std::uint8_t c = 0;  // 6 bits
  std::uint8_t d = 0;
  std::uint8_t e = 0;
  std::uint8_t f = 0;
  std::uint8_t g = 0;
  bool operator==(const InnerKind17&) const = default;
};

struct InnerKind18 {
  static constexpr std::uint8_t kNumber = 18;
  std::uint64_t id = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint16_t d = 0;
  std::uint8_t e = 0;
  bool operator==(const InnerKind18&) const = default;
};

// A titled notice shown to the player.
struct Notice {
  static constexpr std::uint8_t kNumber = 21;
  std::string title;  // at most 48 bytes
  std::string text;   // at most 160 bytes; title and text are never both empty when decoded
  bool operator==(const Notice&) const = default;
};

// Moves the receiving player.
struct Teleport {
  static constexpr std::uint8_t kNumber = 22;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  bool operator==(const Teleport&) const = default;
};

// The world's weather and clock; each may be unset.
struct WorldTime {
  static constexpr std::uint8_t kNumber = 23;
  std::int16_t weather = kWeatherUnset;  // -1 or 0..32
  std::uint8_t hour = kClockUnset;       // 255 or 0..23
  std::uint8_t minute = kClockUnset;     // 255 or 0..59
  bool operator==(const WorldTime&) const = default;
};

struct SpawnVehicle {
  static constexpr std::uint8_t kNumber = 24;
  std::uint32_t model_hash = 0;  // never 0 when decoded
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float heading = 0.0f;
  bool operator==(const SpawnVehicle&) const = default;
};

struct MoneyUpdate {
  static constexpr std::uint8_t kNumber = 25;
  std::int64_t cash = 0;
  std::int64_t bank = 0;
  bool operator==(const MoneyUpdate&) const = default;
};

struct PermissionsUpdate {
  static constexpr std::uint8_t kNumber = 26;
  std::uint32_t authority_id = 0;  // 0: no world-sync authority
  bool admin = false;
  bool operator==(const PermissionsUpdate&) const = default;
};

struct InnerKind27 {
  static constexpr std::uint8_t kNumber = 27;
  std::uint32_t id = 0;
  std::int8_t b = 0;  // -2..7
  bool operator==(const InnerKind27&) const = default;
};

struct InnerKind28 {
  static constexpr std::uint8_t kNumber = 28;
  std::uint32_t id = 0;
  float b = 0.0f;  // 0..100000
  std::uint8_t c = 0;
  bool operator==(const InnerKind28&) const = default;
};

struct InnerKind29 {
  static constexpr std::uint8_t kNumber = 29;
  std::uint32_t id = 0;
  bool b = false;
  bool operator==(const InnerKind29&) const = default;
};

using GameBody =
    std::variant<InnerKind1, InnerKind2, PeerText, InnerKind4, PlayerDamage, InnerKind6, InnerKind7,
                 InnerKind8, InnerKind9, InnerKind10, InnerKind11, InnerKind12, InnerKind13, InnerKind14,
                 InnerKind15, InnerKind16, InnerKind17, InnerKind18, Notice, Teleport, WorldTime,
                 SpawnVehicle, MoneyUpdate, PermissionsUpdate, InnerKind27, InnerKind28, InnerKind29>;

struct GameMessage {
  std::uint32_t sender_id = 0;  // 0 in messages the server builds
  GameBody body;

  std::uint8_t inner_kind() const;
  bool operator==(const GameMessage&) const = default;
};

// Decodes a kind-4 datagram (12 to 1200 bytes; only the declared payload is
// read); nothing when any rule fails.
std::optional<GameMessage> decode_game_message(wire::ByteView datagram);

// Writes the message in its short form, clamping and cutting; never fails.
wire::Bytes encode_game_message(const GameMessage& message);

// PlayerDamage: 27 bytes, or 29 with `extra` at byte 27 when it is not 0.
// `amount` and `e` are written as given.
wire::Bytes encode_game_message_5(std::uint32_t sender_id, std::uint32_t target_id, float amount,
                                  std::uint32_t c, std::uint16_t d, std::uint8_t e, std::uint16_t extra);

// InnerKind8: 25 bytes, or 27 with `extra` at byte 25 when it is not 0. A
// non-finite `b` is written as 0, then `b` is clamped to 0..10000.
wire::Bytes encode_game_message_8(std::uint32_t sender_id, std::uint32_t id, float b, std::uint32_t c,
                                  std::uint8_t d, std::uint16_t extra);

// InnerKind11's 40-byte long form. `d` goes out as (0, 0, 0) unless every
// component is finite and inside +-100000; a non-finite `e` as 0.
wire::Bytes encode_game_message_11(std::uint32_t sender_id, std::uint32_t id, std::uint32_t b,
                                   std::uint32_t c, const Vec3& d, float e);

// The fields of InnerKind11's long form.
struct GameMessage11Long {
  std::uint32_t c = 0;
  Vec3 d{};
  float e = 0.0f;
  bool operator==(const GameMessage11Long&) const = default;
};

// Extended forms, picked out of a received kind-4 datagram (each checks the
// header and the inner kind itself). Nothing when the form is absent.
std::optional<std::uint16_t> read_game_message_5_extra(wire::ByteView datagram);
std::optional<std::uint16_t> read_game_message_8_extra(wire::ByteView datagram);
std::optional<GameMessage11Long> read_game_message_11_long(wire::ByteView datagram);

}  // namespace tovrik::tvcp
