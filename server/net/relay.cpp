/*
 * Decides who gets a player's state and when. A broadcast copies the recipients under the state
 * lock, releases it, then measures distances and asks the throttle about the far ones only. Both
 * lists are scratch vectors of the server, so broadcasts must not overlap.
 */
#include "server/net/relay.h"

#include <cmath>
#include <mutex>


namespace tovrik {

bool RelayThrottle::admit(std::uint32_t sender, std::uint32_t recipient, Instant now) {
  auto [it, inserted] = pairs_.try_emplace(key(sender, recipient), Instant::min());
  // `Instant::min()` marks a pair with nothing to wait for. It is tested apart because subtracting
  // it from `now` would overflow.
  if (!inserted && it->second != Instant::min()) {
    auto elapsed = now > it->second ? now - it->second : Clock::duration::zero();
    // After a state passes at 0 ms, one at 499 ms is refused and one at 500 ms passes. A refusal
    // leaves the stored time alone, so it does not lengthen the wait.
    if (elapsed < kFarRelayInterval) return false;
  }
  it->second = now;
  return true;
}

void RelayThrottle::clear(std::uint32_t sender, std::uint32_t recipient) {
  auto it = pairs_.find(key(sender, recipient));
  if (it != pairs_.end()) it->second = Instant::min();
}

void RelayThrottle::forget_session(std::uint32_t id) {
  std::erase_if(pairs_, [id](const auto& entry) {
    // The session may be either half of the key, so its pairs go whether it was sender or
    // recipient.
    return static_cast<std::uint32_t>(entry.first >> 32) == id ||
           static_cast<std::uint32_t>(entry.first) == id;
  });
}

bool position_is_set(const wire::Vec3& p) {
  return std::fabs(p[0]) > 0.25f || std::fabs(p[1]) > 0.25f || std::fabs(p[2]) > 0.25f;
}

std::uint16_t relayed_state_flags(std::uint16_t client_flags, bool is_authority, bool friendly_fire,
                                  bool no_godmode) {
  // Masking comes first, so server-owned bits set by the client are dropped and the arguments
  // alone decide them.
  std::uint16_t flags = client_flags & tvcp::kFlagsFromClient;
  if (is_authority) flags |= tvcp::kFlagWorldSyncAuthority;
  if (friendly_fire) flags |= tvcp::kFlagFriendlyFire;
  if (no_godmode) flags |= tvcp::kFlagNoGodmode;
  return flags;
}

void broadcast_player_states(UdpServer& server, std::uint32_t sender_id, const wire::Vec3& sender_position,
                             bool is_kind1, wire::ByteView datagram, Instant now) {
  // Without a sender position no distance can be measured, so such a state goes to everybody, as
  // kind 1 does.
  const bool filter = !is_kind1 && position_is_set(sender_position);

  auto& recipients = server.scratch_recipients;
  recipients.clear();
  {
    std::lock_guard lock(server.state->mutex);
    for (const auto& [id, session] : server.state->state.sessions) {
      if (id == sender_id) continue;
      recipients.push_back(RelayRecipient{session.address, id, {session.x, session.y, session.z}});
    }
  }

  auto& targets = server.scratch_targets;
  targets.clear();
  for (const auto& r : recipients) {
    if (!filter) {
      targets.push_back(r.address);
      continue;
    }
    float dx = sender_position[0] - r.position[0];
    float dy = sender_position[1] - r.position[1];
    float dz = sender_position[2] - r.position[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    // An offset of 200 on each axis gives 120000, which is near; 210 gives 132300, which is
    // throttled. A NaN would fail the comparison, hence the separate finite test. Clearing the
    // pair lets the first state after moving apart go at once.
    if (!position_is_set(r.position) || !std::isfinite(d2) || d2 <= kNearRelayDistanceSq) {
      targets.push_back(r.address);
      server.relay_throttle.clear(sender_id, r.id);
    } else if (server.relay_throttle.admit(sender_id, r.id, now)) {
      targets.push_back(r.address);
    }
  }
  server.socket.send_many(datagram, targets);
}

std::vector<tvcp::PlayerStateBytes> collect_player_states(const ServerState& state, bool friendly_fire,
                                                          bool no_godmode, std::uint32_t expected_authority) {
  std::vector<tvcp::PlayerStateBytes> out;
  out.reserve(4);
  for (const auto& [id, session] : state.sessions) {
    if (!session.last_state) continue;
    tvcp::PlayerState snapshot = *session.last_state;
    // An authority of 0 means none. Only the copy is changed; the stored state keeps its flags.
    snapshot.flags = relayed_state_flags(snapshot.flags, expected_authority != 0 && id == expected_authority,
                                         friendly_fire, no_godmode);
    out.push_back(tvcp::encode_player_state(snapshot));
  }
  return out;
}

}  // namespace tovrik
