// The world-sync authority: on servers of at most 16 places, the connected
// player with the lowest session id, trusted with world-wide sync data and
// privileged game messages.
#pragma once

#include <cstdint>

namespace tovrik {

struct UdpServer;

// Servers with more places than this elect no authority.
inline constexpr std::uint16_t kMaxPlayersWithAuthority = 16;

// Chooses the authority again. When it changed (elected or cleared) every
// session gets a PermissionsUpdate twice and the new authority a notice;
// returns whether it changed.
bool elect_world_sync_authority(UdpServer& server);

}  // namespace tovrik
