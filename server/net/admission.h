// Admission of join requests: the ordered checks with their refusal texts,
// the rejoin cool-downs, fallback identities, and everything a successful join
// brings with it (reply, authority, permissions, money, saved position or
// account prompt, world time, the other players, playerJoin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/udp.h"
#include "server/net/udp_server.h"

namespace tovrik {

struct JoinAccepted {
  std::uint32_t session_id = 0;
};
struct JoinRejected {
  std::string text;
};

inline constexpr std::string_view kTooManyJoins =
    "Too many join requests from your address; please wait a few seconds.";
using JoinOutcome = std::variant<JoinAccepted, JoinRejected>;

struct JoinRequestInput {
  platform::SocketAddr address;
  std::string_view player_uid;    // empty for an implicit join
  std::string_view display_name;
  std::uint8_t join_mode = 0;
  std::uint64_t password_digest = 0;  // 0 for an implicit join
  bool send_reply = true;             // false for an implicit join
  std::size_t request_bytes = 0;      // size of the datagram that asked
};

// Decides on one join request and, when it is accepted, brings the player in,
// in three steps: deciding (the checks in their order), recording the
// session, welcoming the player. An accepting reply is sent here when `send_reply` is set; a refusal is sent
// by the caller. A request for a new session first needs a token of its
// source address's admission budget; the new session's address then counts
// as unproven (unproven_peers.h).
JoinOutcome handle_join_request(UdpServer& server, const JoinRequestInput& request, Instant now);

// The capability byte of an accepting reply.
std::uint8_t join_capabilities(const ServerConfig& config);

// The identity a player is known by: the trimmed UID when there is one, else
// "name_" and the cleaned display name, else "peer_" and the session id in 8
// hex digits.
std::string effective_player_uid(std::string_view player_uid, std::string_view display_name,
                                 std::uint32_t session_id);

}  // namespace tovrik
