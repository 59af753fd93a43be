// Admission handshake ("TVSA"): the client's join request and the server's
// reply, which also tells a client that its session has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "proto/wire.h"

namespace tovrik::tvsa {

inline constexpr std::uint8_t kTypeJoinRequest = 1;
inline constexpr std::uint8_t kTypeJoinReply = 2;

inline constexpr std::size_t kJoinRequestMinLen = 22;
inline constexpr std::size_t kMaxPlayerUidLen = 64;
inline constexpr std::size_t kMaxDisplayNameLen = 23;
inline constexpr std::size_t kMaxReplyTextLen = 96;

inline constexpr std::uint8_t kStatusRefused = 0;  // also: the session has ended
inline constexpr std::uint8_t kStatusAdmitted = 1;

// Bits of the capability byte that follows an admitting reply's text.
inline constexpr std::uint8_t kCapTrainerRestricted = 1u << 0;  // allow_trainer is off
inline constexpr std::uint8_t kCapAdminTrainer = 1u << 1;       // admins exempt from the restriction
inline constexpr std::uint8_t kCapAccountAuth = 1u << 2;        // player must /register or /login

struct JoinRequest {
  std::uint8_t join_mode = 0;          // 0..3
  std::uint64_t password_digest = 0;   // 0 when the player gave no password
  std::string player_uid;              // may be empty
  std::string display_name;            // may be empty

  bool operator==(const JoinRequest&) const = default;
};

struct JoinReply {
  std::uint8_t status = kStatusRefused;
  std::uint32_t session_id = 0;        // 0 unless admitted
  std::uint16_t max_players = 0;
  std::string text;                    // at most 96 bytes on the wire

  bool operator==(const JoinReply&) const = default;
};

// Decodes a join request (22 to 1200 bytes); nothing when any check fails.
std::optional<JoinRequest> decode_join_request(wire::ByteView datagram);

// The capability byte from the three server settings.
std::uint8_t join_capabilities(bool allow_trainer, bool admin_trainer, bool require_account_auth);

// Writes a reply; the capability byte follows the text only when it is not 0
// and the reply admits the player (a refusal never carries it).
wire::Bytes encode_join_reply(const JoinReply& reply, std::uint8_t capabilities);

}  // namespace tovrik::tvsa
