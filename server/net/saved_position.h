// Putting a returning player back where they were last saved.
#pragma once

#include "platform/udp.h"

namespace tovrik {

struct UdpServer;

// Sends a Teleport twice when `restore` (the configuration's
// restore_saved_position) is set and the point is usable: all
// three components finite, and not within 1 unit of the origin (a new
// player's row holds 0, 0, 0).
void send_player_teleport(bool restore, UdpServer& server, const platform::SocketAddr& to, float x,
                          float y, float z);

}  // namespace tovrik
