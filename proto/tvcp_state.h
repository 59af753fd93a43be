// In-session client traffic ("TVCP"): the family's kinds, and the fixed
// 160-byte player-state layout shared by kinds 1 to 3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/wire.h"

namespace tovrik::tvcp {

// Kinds of the family (byte 5 of the header).
inline constexpr std::uint8_t kKindPlayerState = 1;         // relayed to everybody at once
inline constexpr std::uint8_t kKindPlayerStateRoutine = 2;  // relayed with distance throttling
inline constexpr std::uint8_t kKindLeave = 3;
inline constexpr std::uint8_t kKindGameMessage = 4;
inline constexpr std::uint8_t kKindWorldSyncData = 5;
inline constexpr std::uint8_t kKind6 = 6;
inline constexpr std::uint8_t kKind7 = 7;
inline constexpr std::uint8_t kKind8 = 8;
inline constexpr std::uint8_t kKindChat = 9;
inline constexpr std::uint8_t kKindKillFeed = 10;
inline constexpr std::uint8_t kKindFirst = 1;
inline constexpr std::uint8_t kKindLast = 10;

// Every player-state datagram is exactly this long when written.
inline constexpr std::size_t kPlayerStateLen = 160;

// Bits of PlayerState::flags (13 bits).
inline constexpr std::uint16_t kFlagInVehicle = 1u << 0;         // client, kept
inline constexpr std::uint16_t kFlagWorldSyncAuthority = 1u << 1;  // server
inline constexpr std::uint16_t kFlagFriendlyFire = 1u << 4;      // server setting
inline constexpr std::uint16_t kFlagNoGodmode = 1u << 6;         // server setting (fair play)
// Client bits the server passes on unchanged (0, 3, 9, 10); all others it
// clears or sets itself.
inline constexpr std::uint16_t kFlagsFromClient = (1u << 0) | (1u << 3) | (1u << 9) | (1u << 10);
inline constexpr std::uint16_t kFlagsMask = 0x1FFF;

// Bits of PlayerState::state_flags.
inline constexpr std::uint16_t kStateInVehicle = 1u << 8;
inline constexpr std::uint16_t kStateDead = 1u << 11;

// One player's full state as a client reports it. The member defaults are the
// server's default state (used for the leave notice).
struct PlayerState {
  std::uint8_t kind = kKindPlayerState;  // 1, 2 or 3
  std::uint16_t flags = 0;               // 13 bits
  std::uint8_t header_bits = 0;          // 3 bits, carried unchanged
  std::uint32_t session_id = 0;
  std::string name = "Player";           // at most 12 bytes on the wire
  std::uint64_t model_hash = 0;
  wire::Vec3 position{};                 // finite, |c| < 100000
  wire::Vec3 velocity{};                 // finite, |c| < 1000
  float heading = 0.0f;                  // finite
  std::uint64_t veh_model = 0;
  wire::Vec3 point_b{};                  // finite, |c| < 100000
  float scalar_b = 0.0f;                 // finite
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0xFFFFFFFFu;
  std::uint8_t clock_hour = 12;          // <= 23
  std::uint8_t clock_minute = 0;         // <= 59
  std::uint16_t flags_b = 0;
  float angle_a = 0.0f;                  // degrees, wrapped to -180..180, hundredths
  float angle_b = 0.0f;
  std::uint16_t short_c = 0;
  std::uint8_t byte_c = 0;
  std::int8_t index_a = -1;              // -1..7
  std::uint32_t word_c = 0;
  std::uint16_t state_flags = 0;
  std::uint8_t percent_a = 100;          // <= 100
  bool toggle_a = false;
  wire::Vec3 point_c{};                  // finite, |c| < 100000
  std::uint32_t word_d = 0;
  std::uint8_t join_mode = 1;            // 0..3 when decoded
  std::uint8_t small_a = 0;              // <= 2
  float fraction_a = 0.0f;               // -3.2767..3.2767, ten-thousandths
  std::uint8_t byte_d = 0;
  std::uint8_t small_b = 0;              // <= 2
  std::uint16_t packed_e = 0;            // bits 8..13 mirror bits6
  std::uint8_t percent_b = 0;            // <= 100
  std::uint8_t small_c = 0;              // <= 6
  std::uint16_t short_f = 0;
  std::uint32_t word_e = 0;
  std::optional<wire::RoomCode> room_code;
  float scaled_a = 0.0f;                 // -3276..3276, tenths
  float scaled_b = 0.0f;                 // -320..320, hundredths
  float scaled_c = 0.0f;
  float scaled_d = 0.0f;
  std::uint8_t bits6 = 0;                // 6 bits
  std::uint8_t byte_g = 0;

  bool operator==(const PlayerState&) const = default;
};

using PlayerStateBytes = std::array<std::uint8_t, kPlayerStateLen>;

// The server's default state (the member defaults above).
inline PlayerState default_player_state() { return PlayerState{}; }

// A player counts as in a vehicle when flags bit 0 or state_flags bit 8 is
// set, and as dead when state_flags bit 11 is set.
inline bool is_in_vehicle(const PlayerState& s) {
  return (s.flags & kFlagInVehicle) != 0 || (s.state_flags & kStateInVehicle) != 0;
}
inline bool is_dead(const PlayerState& s) { return (s.state_flags & kStateDead) != 0; }

// Decodes a kind 1, 2 or 3 player state (160 to 1200 bytes, the first 160
// read); nothing when any check fails.
std::optional<PlayerState> decode_player_state(wire::ByteView datagram);

// Writes exactly 160 bytes, clamping, wrapping and cutting as needed.
PlayerStateBytes encode_player_state(const PlayerState& state);

// The leave notice the server sends when a player has gone: kind 3, that
// player's session id and name, everything else the default state.
PlayerState leave_state(std::uint32_t session_id, std::string_view name);
PlayerStateBytes encode_leave_state(std::uint32_t session_id, std::string_view name);

// The kind of a client-protocol datagram from its header: 1 to 10 of the
// current version; nothing for another magic, version or kind.
std::optional<std::uint8_t> client_kind(const wire::Header& header);

// World-sync data (kind 5) is relayed as received and never decoded: true
// for a client-protocol datagram of kind 5 of at most 1200 bytes.
bool is_world_sync_data(wire::ByteView datagram);

// The angle rule: wrap to -180..180 degrees and carry in hundredths (-18000..18000).
std::int16_t encode_angle(float degrees);

}  // namespace tovrik::tvcp
