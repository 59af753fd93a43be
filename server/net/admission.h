// Admission of join requests: the ordered checks with their refusal texts,
// the rejoin cool-downs, fallback identities, and everything a successful join
// brings with it (reply, authority, permissions, money, saved position or
// account prompt, world time, the other players, playerJoin).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/udp.h"
#include "server/net/udp_server.h"

namespace tovrik {

struct JoinAccepted {
  std::uint32_t session_id = 0;
};
// What a request did with its address's admission budget.
enum class AdmissionToken {
  not_asked,  // the checks never came to the budget
  taken,      // it took a token
  refused,    // the budget had none for it (or no record of the address could be kept)
};
struct JoinRejected {
  std::string text;
  AdmissionToken token = AdmissionToken::not_asked;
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
};

// Decides on one join request with the checks that need nothing but memory,
// in their order. A request for a new session first needs a token of its
// source address's admission budget, and its address may have only a few
// joins waiting at once. A request that passes gets its place (on a full
// server, the place of the join that has waited longest for its address to
// speak) and, when `send_reply` is set, the accepting reply; the join then
// waits for its address to speak (unproven_peers.h). A repeated request from
// the address of a session or of a waiting join refreshes it and gets the
// accepting reply again, at most once a second. A refusal is sent by the
// caller.
JoinOutcome handle_join_request(UdpServer& server, const JoinRequestInput& request, Instant now);

// What became of a waiting join once its address spoke.
struct ProvenJoin {
  JoinOutcome outcome;
  bool asked_by_request = true;  // a refusal gets the notice too
};

// The address of a waiting join has spoken: the checks that need the
// database are made, an older session of the same player ends, the player's
// record is loaded and the player is welcomed (everything a join brings but
// the reply, which went already), playerJoin included. None when no join
// waits for this address. A refusal is sent by the caller.
std::optional<ProvenJoin> complete_unproven_join(UdpServer& server, const platform::SocketAddr& address,
                                                 Instant now);

// The capability byte of an accepting reply.
std::uint8_t join_capabilities(const ServerConfig& config);

// The identity a player is known by: the trimmed UID when there is one, else
// "name_" and the cleaned display name, else "peer_" and the session id in 8
// hex digits.
std::string effective_player_uid(std::string_view player_uid, std::string_view display_name,
                                 std::uint32_t session_id);

}  // namespace tovrik
