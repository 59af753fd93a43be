// The replies to join requests and how often they go. A join request can
// carry a forged source address, so what the server sends back is held to
// what the requests are allowed: one reply a second to repeated requests
// from one socket address, a refusal's notice only within the admission
// budget of the address, and beyond that budget a bare refusal once a second
// per address, whatever its ports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/udp.h"
#include "server/net/admission.h"
#include "server/net/udp_server.h"

namespace tovrik {

// Takes a token of the admission budget of this IP text; false when there is
// none (also when no budget could be kept for a new address).
bool take_admission_token(UdpServer& server, const std::string& ip, Instant now);

// The first accepting reply of a new join: it always goes.
void send_accepting_reply(UdpServer& server, const platform::SocketAddr& to, std::uint32_t session_id, Instant now);
// The accepting reply to a repeated request: it goes when the address has
// had no reply in the last second.
void send_accepting_reply_again(UdpServer& server, const platform::SocketAddr& to, std::uint32_t session_id,
                                Instant now);

// A refused join request, as far as its address may be answered: the reply
// and, when `with_notice` is set and the request is within its address's
// admission budget (`token`: what the request did with the budget already;
// one not yet asked asks it now), the "Connection Rejected" notice.
void send_refusal(UdpServer& server, const platform::SocketAddr& to, std::string_view text, AdmissionToken token,
                  bool with_notice, Instant now);

// A join refused once its address has spoken: the reply, and the notice
// when `with_notice` is set. Not held back: the address receives.
void send_proven_refusal(UdpServer& server, const platform::SocketAddr& to, std::string_view text,
                         bool with_notice);

}  // namespace tovrik
