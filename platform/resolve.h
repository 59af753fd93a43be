// Host-name resolution for "host:port" texts (POSIX getaddrinfo here).
#pragma once

#include <sys/socket.h>

#include <string_view>
#include <vector>

#include "platform/udp.h"
#include "proto/error.h"

namespace tovrik::platform {

// The socket addresses a "ip:port", "[v6]:port" or "host:port" text stands
// for: a literal address stands for itself, a host name goes through the
// system's resolver. `family` AF_INET or AF_INET6 keeps only that family;
// AF_UNSPEC keeps every address, in the resolver's order. Fails with the
// resolver's message, or "invalid socket address" without a valid port.
Result<std::vector<SocketAddr>> resolve_socket_addrs(std::string_view text, int family);

}  // namespace tovrik::platform
