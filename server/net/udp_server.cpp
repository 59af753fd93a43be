/*
 * Turns addresses into per-IP map keys and numbers the server's chat lines.
 */
#include "server/net/udp_server.h"

namespace tovrik {

std::string ip_text(const platform::SocketAddr& address) { return address.ip_string(); }

std::uint16_t next_chat_sequence(UdpServer& server) {
  server.chat_sequence = static_cast<std::uint16_t>(server.chat_sequence + 1);
  // After 65535 the cast gives 0, so numbering restarts at 1.
  if (server.chat_sequence == 0) server.chat_sequence = 1;
  return server.chat_sequence;
}

}  // namespace tovrik
