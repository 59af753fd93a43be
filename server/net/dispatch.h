// The server's whole reaction to one received datagram: recognise the family,
// decode, apply the sender's rights, update the sender's session, relay, raise
// the Lua events and hand chat commands on. Every failure is silent; the only
// answers to refused traffic are join refusals and the account-gate replies.
#pragma once

#include "platform/udp.h"
#include "proto/wire.h"
#include "server/net/udp_server.h"

namespace tovrik {

void dispatch_datagram(UdpServer& server, const platform::SocketAddr& from, wire::ByteView datagram,
                       Instant now);

}  // namespace tovrik
