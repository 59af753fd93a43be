/*
 * Keeps the relay address list current without making its readers wait for name lookups. The
 * entries are split into literals and host names; a detached thread then builds a complete new
 * list on each pass and swaps it into the shared `RelayAddrs`.
 */
#include "server/net/resolver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik {
namespace {
using namespace std::chrono_literals;
}  // namespace

MasterRelayEntries split_master_relays(const std::vector<std::string>& master_relays) {
  MasterRelayEntries out;
  for (const std::string& entry : master_relays) {
    std::string_view trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    // Whatever does not parse as a socket address counts as a host name, even a malformed entry;
    // it then fails at lookup.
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
    // The list is rebuilt from the literals on each pass, so a name that fails now is absent until
    // a later pass resolves it, even if it resolved before.
    if (!found || found->empty()) continue;
    const platform::SocketAddr& first = found->front();
    // Only the front address is used, so two names leading to the same relay give one entry.
    if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
  }
  return out;
}

void relay_resolver_thread(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                           int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs) {
  while (!stop_flag->load()) {
    // The lookups finish before `replace` takes the lock, so a slow one does not block `snapshot`.
    // The stop flag is not read during a pass.
    relay_addrs->replace(resolve_relay_addrs(literals, host_names, family));
    // About a minute, in steps short enough to notice the stop flag quickly.
    for (int step = 0; step < 240 && !stop_flag->load(); ++step) std::this_thread::sleep_for(250ms);
  }
}

Status start_relay_resolver(std::vector<platform::SocketAddr> literals, std::vector<std::string> host_names,
                            int family, StopFlag stop_flag, std::shared_ptr<RelayAddrs> relay_addrs) {
  auto started = platform::start_thread(
      "tovrik-server-dns", [literals = std::move(literals), host_names = std::move(host_names), family,
                            stop_flag = std::move(stop_flag), relay_addrs = std::move(relay_addrs)] {
        relay_resolver_thread(literals, host_names, family, stop_flag, relay_addrs);
      });
  if (!started) {
    return started.error().root_cause().context("starting relay resolver thread");
  }
  // Nobody joins this thread, so the lambda holds its own lists and its own reference to the
  // address list.
  started->detach();
  return {};
}

}  // namespace tovrik
