/*
 * Turns an address text into UDP socket addresses in two stages. A text that SocketAddr::parse
 * accepts is answered at once, without the resolver; anything else is split at its last colon and
 * goes to getaddrinfo. The family filter holds in both, by comparison for a literal and through
 * the hints for a name.
 */
#include "platform/resolve.h"

#include <netdb.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tovrik::platform {
namespace {

// Splits "host:port" at the last colon; the port must be a decimal number
// from 0 to 65535.
bool split_host_port(std::string_view text, std::string& host, std::string& port) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view p = text.substr(colon + 1);
  if (p.empty()) return false;
  unsigned value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return false;  // leading zeros are fine, a value beyond the range is not
  }
  host.assign(text.substr(0, colon));
  // "[::1]:27019" names the address without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Rebuilt from the number, so leading zeros vanish: "host:0080" gives port "80".
  port = std::to_string(value);
  return true;
}

}  // namespace

Result<std::vector<SocketAddr>> resolve_socket_addrs(std::string_view text, int family) {
  if (auto literal = SocketAddr::parse(text)) {
    // A literal of the other family is a success with an empty list, not an error.
    if (family != AF_UNSPEC && literal->family() != family) return std::vector<SocketAddr>{};
    return std::vector<SocketAddr>{*literal};
  }
  std::string host, port;
  if (!split_host_port(text, host, port)) return Error("invalid socket address");
  addrinfo hints{};
  hints.ai_family = family;
  // Without a fixed socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM only says that the reason is in errno; the other codes have their own texts.
    if (rc == EAI_SYSTEM) return Error(std::system_category().message(errno), errno);
    return Error(::gai_strerror(rc), rc);
  }
  std::vector<SocketAddr> out;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (auto addr = SocketAddr::from_sockaddr(ai->ai_addr, ai->ai_addrlen)) out.push_back(*addr);
  }
  ::freeaddrinfo(found);
  return out;
}

}  // namespace tovrik::platform
