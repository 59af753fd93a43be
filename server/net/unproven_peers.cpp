#include "server/net/unproven_peers.h"

#include <algorithm>

#include "server/net/udp_server.h"

namespace tovrik {
namespace {

UnprovenPeer* find_peer(UdpServer& server, const platform::SocketAddr& address) {
  if (server.unproven_peers.empty()) return nullptr;
  auto it = server.unproven_peers.find(address);
  return it == server.unproven_peers.end() ? nullptr : &it->second;
}

void hold(UnprovenPeer& peer, wire::ByteView datagram) {
  if (peer.held_bytes + datagram.size() > kMaxHeldBytes) return;
  peer.held.emplace_back(datagram.begin(), datagram.end());
  peer.held_bytes += datagram.size();
}

}  // namespace

void track_unproven_peer(UdpServer& server, const platform::SocketAddr& address, std::uint32_t session_id,
                         std::size_t received_bytes, std::chrono::steady_clock::time_point now) {
  UnprovenPeer& peer = server.unproven_peers[address];
  peer = UnprovenPeer{};
  peer.session_id = session_id;
  peer.allowance = kUnprovenSendFactor * received_bytes;
  peer.since = now;
}

void credit_unproven_peer(UdpServer& server, const platform::SocketAddr& address, std::size_t received_bytes) {
  if (UnprovenPeer* peer = find_peer(server, address)) peer->allowance += kUnprovenSendFactor * received_bytes;
}

void send_gated(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram) {
  UnprovenPeer* peer = find_peer(server, to);
  if (peer != nullptr) {
    // Once something waits, everything after it waits too: the order holds.
    if (!peer->held.empty() || datagram.size() > peer->allowance) {
      hold(*peer, datagram);
      return;
    }
    peer->allowance -= datagram.size();
  }
  (void)server.socket.send_to(datagram, to);
}

void send_charged(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram) {
  if (UnprovenPeer* peer = find_peer(server, to)) peer->allowance -= std::min(peer->allowance, datagram.size());
  (void)server.socket.send_to(datagram, to);
}

void send_gated_many(UdpServer& server, wire::ByteView datagram, std::vector<platform::SocketAddr>& targets) {
  if (!server.unproven_peers.empty()) {
    auto unproven = std::partition(targets.begin(), targets.end(), [&](const platform::SocketAddr& a) {
      return !server.unproven_peers.contains(a);
    });
    for (auto it = unproven; it != targets.end(); ++it) send_gated(server, *it, datagram);
    targets.erase(unproven, targets.end());
  }
  server.socket.send_many(datagram, targets);
}

void prove_peer(UdpServer& server, const platform::SocketAddr& address) {
  if (server.unproven_peers.empty()) return;
  auto node = server.unproven_peers.extract(address);
  if (node.empty()) return;
  for (const wire::Bytes& datagram : node.mapped().held) (void)server.socket.send_to(datagram, address);
}

void forget_unproven_peer(UdpServer& server, const platform::SocketAddr& address) {
  if (!server.unproven_peers.empty()) server.unproven_peers.erase(address);
}

std::vector<std::uint32_t> silent_sessions(const UdpServer& server, std::chrono::steady_clock::time_point now) {
  std::vector<std::uint32_t> out;
  for (const auto& [address, peer] : server.unproven_peers) {
    if (now - peer.since >= kSilentSessionLimit) out.push_back(peer.session_id);
  }
  return out;
}

}  // namespace tovrik
