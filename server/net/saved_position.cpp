/*
 * Sends a saved position as a teleport once it has passed the checks below.
 */
#include "server/net/saved_position.h"

#include <cmath>

#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/udp_server.h"

namespace tovrik {

void send_player_teleport(bool restore, UdpServer& server, const platform::SocketAddr& to, float x,
                          float y, float z) {
  if (!restore) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  // This is a cylinder, not a sphere: (0.9, 0, 0.9) is skipped although it is about 1.27 units
  // away.
  if (std::fabs(z) <= 1.0f && std::hypot(x, y) <= 1.0f) return;
  send_datagram_twice(server, to, encode_teleport(x, y, z));
}

}  // namespace tovrik
