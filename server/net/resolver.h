// Master relays named by host name: the resolver thread `tovrik-server-dns`
// looks their names up at once and about once a minute, and publishes each
// time a fresh list of every relay address for the heartbeat and the
// unregistration.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resolve.h"
#include "platform/udp.h"
#include "proto/error.h"
#include "server/console.h"

namespace tovrik {

// The shared, locked list of master-relay addresses. Senders copy it; the
// resolver thread replaces it whole.
class RelayAddrs {
 public:
  RelayAddrs() = default;
  explicit RelayAddrs(std::vector<platform::SocketAddr> addrs) : addrs_(std::move(addrs)) {}

  std::vector<platform::SocketAddr> snapshot() const {
    std::lock_guard lock(mutex_);
    return addrs_;
  }
  void replace(std::vector<platform::SocketAddr> addrs) {
    std::lock_guard lock(mutex_);
    addrs_ = std::move(addrs);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::SocketAddr> addrs_;
};

// Resolution of one "host:port" text is the platform's.
using platform::resolve_socket_addrs;

// The configured `master_relays` split into literal socket addresses and host
// names (both trimmed, in configuration order; blank entries dropped).
struct MasterRelayEntries {
  std::vector<platform::SocketAddr> literals;
  std::vector<std::string> host_names;
};
MasterRelayEntries split_master_relays(const std::vector<std::string>& master_relays);

// One pass: the literal addresses, then for each host name ("host:port") the
// first resolved address of `family` (AF_INET or AF_INET6) that is not in the
// list yet. Names that do not resolve, and entries without a valid port, are
// left out.
std::vector<platform::SocketAddr> resolve_relay_addrs(const std::vector<platform::SocketAddr>& literals,
                                                      const std::vector<std::string>& host_names,
                                                      int family);

// The body of `tovrik-server-dns`: resolves, publishes into `relay_addrs`,
// waits 60 s in 250 ms steps, and ends once the stop flag is set.
void relay_resolver_thread(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                           int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs);

// Starts `relay_resolver_thread` as the detached thread `tovrik-server-dns`
// ("starting relay resolver thread" when it cannot be started).
Status start_relay_resolver(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                          int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs);

}  // namespace tovrik
