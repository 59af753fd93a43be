#include "server/net/resolver.h"

#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;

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
  port = std::to_string(value);
  return true;
}

}  // namespace

Result<std::vector<platform::SocketAddr>> resolve_socket_addrs(std::string_view text, int family) {
  if (auto literal = platform::SocketAddr::parse(text)) {
    if (family != AF_UNSPEC && literal->family() != family) return std::vector<platform::SocketAddr>{};
    return std::vector<platform::SocketAddr>{*literal};
  }
  std::string host, port;
  if (!split_host_port(text, host, port)) return Error("invalid socket address");
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    if (rc == EAI_SYSTEM) return Error(std::system_category().message(errno), errno);
    return Error(::gai_strerror(rc), rc);
  }
  std::vector<platform::SocketAddr> out;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (auto addr = platform::SocketAddr::from_sockaddr(ai->ai_addr, ai->ai_addrlen)) out.push_back(*addr);
  }
  ::freeaddrinfo(found);
  return out;
}

MasterRelayEntries split_master_relays(const std::vector<std::string>& master_relays) {
  MasterRelayEntries out;
  for (const std::string& entry : master_relays) {
    std::string_view trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    if (auto addr = platform::SocketAddr::parse(trimmed)) {
      out.literals.push_back(*addr);
    } else {
      out.host_names.emplace_back(trimmed);
    }
  }
  return out;
}

std::vector<platform::SocketAddr> resolve_relay_addrs(const std::vector<platform::SocketAddr>& literals,
                                                      const std::vector<std::string>& host_names,
                                                      int family) {
  std::vector<platform::SocketAddr> out = literals;
  for (const std::string& name : host_names) {
    auto found = resolve_socket_addrs(name, family);
    if (!found || found->empty()) continue;
    const platform::SocketAddr& first = found->front();
    if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
  }
  return out;
}

void relay_resolver_thread(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                           int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs) {
  while (!stop_flag->load()) {
    relay_addrs->replace(resolve_relay_addrs(literals, host_names, family));
    // About a minute, in steps short enough to notice the stop flag quickly.
    for (int step = 0; step < 240 && !stop_flag->load(); ++step) std::this_thread::sleep_for(250ms);
  }
}

bool start_relay_resolver(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                          int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs) {
  try {
    std::thread thread([literals = std::move(literals), host_names = std::move(host_names), family,
                        stop_flag = std::move(stop_flag), relay_addrs = std::move(relay_addrs)]() mutable {
      platform::set_current_thread_name("tovrik-server-dns");
      relay_resolver_thread(std::move(literals), std::move(host_names), family, std::move(stop_flag),
                            std::move(relay_addrs));
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tovrik
