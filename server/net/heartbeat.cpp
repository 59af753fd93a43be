/*
 * Announces the server to the relays and withdraws it again, using the server's own UDP socket. A
 * heartbeat reads the live player and resource figures under the state lock, then builds, encodes
 * and sends after releasing it; both messages carry the same server_id. Send results are ignored.
 */
#include "server/net/heartbeat.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "proto/version.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

std::vector<platform::SocketAddr> relay_addresses(const UdpServer& server) {
  // Without an address list the result is empty, so the send loops do nothing.
  if (!server.relay_addrs) return {};
  return server.relay_addrs->snapshot();
}

}  // namespace

std::uint16_t listing_flags(bool no_godmode, bool friendly_fire, bool has_password, bool has_resources) {
  std::uint16_t flags = tvrl::kListingAlwaysSet | tvrl::kListingDedicated;
  if (no_godmode) flags |= tvrl::kListingNoGodmode;
  if (friendly_fire) flags |= tvrl::kListingFriendlyFire;
  if (has_password) flags |= tvrl::kListingPassword;
  if (has_resources) flags |= tvrl::kListingLuaResources;
  return flags;
}

tvrl::ServerHeartbeat build_heartbeat(const UdpServer& server, std::size_t players, bool has_resources) {
  const ServerConfig& cfg = server.config;
  tvrl::ServerHeartbeat hb;
  hb.server_id = server.server_id;
  hb.flags = listing_flags(cfg.fair_play_no_godmode, cfg.friendly_fire, server.password_digest != 0, has_resources);
  // Capped before narrowing to 16 bits: 70000 is sent as 65535 instead of wrapping round to 4464.
  hb.players = static_cast<std::uint16_t>(std::min<std::size_t>(players, 65535));
  hb.max_players = cfg.max_players;
  hb.port = server.local_addr.port();
  hb.room_code.reset();
  hb.name = cfg.name;
  hb.host_name = cfg.host_name;
  hb.description = cfg.description;
  hb.tags = cfg.tags;
  hb.public_addr = cfg.public_addr;
  hb.version = kVersion;
  return hb;
}

void send_heartbeat(UdpServer& server) {
  if (!server.config.public_ || server.config.master_relays.empty()) return;
  std::size_t players;
  bool has_resources;
  {
    std::lock_guard lock(server.state->mutex);
    players = server.state->state.sessions.size();
    has_resources = !server.state->state.resources.empty();
  }
  auto datagram = tvrl::encode_relay_message(build_heartbeat(server, players, has_resources));
  for (const auto& to : relay_addresses(server)) (void)server.socket.send_to(datagram, to);
}

// Unlike send_heartbeat, this does not look at the public setting; only an empty relay list stops
// it early.
void send_unregister(UdpServer& server) {
  if (server.config.master_relays.empty()) return;
  auto datagram = tvrl::encode_relay_message(tvrl::ServerUnregister{server.server_id});
  for (const auto& to : relay_addresses(server)) (void)server.socket.send_to(datagram, to);
}

}  // namespace tovrik
