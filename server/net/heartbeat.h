// Listing the server at the master relays: a heartbeat with the server's
// listing at start, periodically and after a reload (only while `public` is
// set), and an unregister message at shutdown (whenever relays are
// configured). Nothing is ever read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/tvrl.h"

namespace tovrik {

struct UdpServer;

// The listing flags of the heartbeat.
std::uint16_t listing_flags(bool no_godmode, bool friendly_fire, bool has_password, bool has_resources);

// The heartbeat as it would be sent now.
tvrl::ServerHeartbeat build_heartbeat(const UdpServer& server, std::size_t players, bool has_resources);

void send_heartbeat(UdpServer& server);
void send_unregister(UdpServer& server);

}  // namespace tovrik
