// The worker thread's context: everything the network side of the server
// keeps between datagrams. Only the worker thread touches it (the resolver
// thread only replaces the contents of `relay_addrs`, under its own lock).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/udp.h"
#include "proto/wire.h"
#include "server/config.h"
#include "server/lua/runtime.h"
#include "server/net/address_table.h"
#include "server/net/ban_list.h"
#include "server/net/limits.h"
#include "server/net/rate_limit.h"
#include "server/net/resolver.h"
#include "server/net/unproven_peers.h"
#include "server/state.h"

namespace tovrik {

class AccountHasher;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// How long a kicked player (by IP address and by UID) must wait to rejoin.
inline constexpr std::chrono::seconds kRejoinCooldown{5};

// The relay throttle: for each (sender, recipient) pair of sessions, when the
// sender's last throttled state went to that recipient. A pair whose last
// state went out at once holds no instant.
class RelayThrottle {
 public:
  // True when a throttled state from `sender` may go to `recipient` now;
  // it then records `now` for the pair.
  bool admit(std::uint32_t sender, std::uint32_t recipient, Instant now);
  // A state went out at once: the pair's half-second window is over.
  void clear(std::uint32_t sender, std::uint32_t recipient);
  // Forgets every pair with this session as sender or recipient.
  void forget_session(std::uint32_t id);

 private:
  static std::uint64_t key(std::uint32_t sender, std::uint32_t recipient) {
    return (static_cast<std::uint64_t>(sender) << 32) | recipient;
  }
  // Instant::min() stands for "no instant", so a pair that goes near and far
  // again reuses its entry instead of allocating a new one.
  std::unordered_map<std::uint64_t, Instant> pairs_;
};

using RelayRates = std::array<TokenBucket, 10>;  // kinds 1 to 10

// What one session may still send: its relay caps and its chat rate.
struct SessionRates {
  RelayRates relay;
  TokenBucket chat;
};

// What the server keeps about one source address (IP, any port).
struct AddressBudget {
  TokenBucket admission;
  Instant last_bare_refusal{};  // the last refusal that went out without its notice
  // An address whose budget has filled up again and that may be answered
  // again is as good as new: its place can go to another address.
  bool forgettable(Instant now) const {
    return admission.full(kAdmissionBudget, now) && now - last_bare_refusal >= kRepliesApart;
  }
};

// One recipient of a relayed datagram, collected under the state lock.
struct RelayRecipient {
  platform::SocketAddr address;
  std::uint32_t id = 0;
  wire::Vec3 position{};
};

struct UdpServer {
  ServerConfig config;
  lua::LuaRuntime runtime;
  platform::SocketAddr local_addr;
  platform::UdpSocket socket;
  ServerStateHandle state;
  std::unordered_map<platform::SocketAddr, std::uint32_t, platform::SocketAddrHash> session_by_addr;
  std::shared_ptr<RelayAddrs> relay_addrs;
  std::unordered_map<std::string, Instant> ip_rejoin_cooldowns;   // IP text (no port)
  std::unordered_map<std::string, Instant> uid_rejoin_cooldowns;  // player UID
  RelayThrottle relay_throttle;
  std::uint64_t password_digest = 0;
  std::uint64_t server_id = 1;
  std::uint32_t next_session_id = 1;
  std::uint32_t world_sync_authority = 0;
  std::uint32_t kind8_token_holder = 0;
  std::uint16_t chat_sequence = 0;
  bool kind8_token_active = false;

  // Joins whose address has not yet shown that it receives (see
  // unproven_peers.h), by address.
  std::unordered_map<platform::SocketAddr, UnprovenJoin, platform::SocketAddrHash> unproven_joins;
  // Admission budgets by IP text (no port).
  BoundedAddressTable<std::string, AddressBudget> admission_budgets{kMaxBudgetedAddresses};
  // When each socket address last got a reply to a join request.
  BoundedAddressTable<platform::SocketAddr, Instant, platform::SocketAddrHash> last_replies{kMaxRepliedAddresses};
  // Relay caps and chat rates by session id.
  std::unordered_map<std::uint32_t, SessionRates> session_rates;

  // Every ban of the run and those stored when it started.
  BanList bans;

  // The helper thread of the account commands (/register, /login); created
  // by the account gate on first use.
  std::shared_ptr<AccountHasher> account_hasher;

  // Reused by every fan-out (collect_addresses, the state relay) so that
  // sending to many costs no allocation.
  std::vector<RelayRecipient> scratch_recipients;
  std::vector<platform::SocketAddr> scratch_targets;
};

// The next number of a chat line the server writes itself: wraps around and
// never yields 0.
std::uint16_t next_chat_sequence(UdpServer& server);

// The IP text of an address: dotted decimal for IPv4, RFC 5952 for IPv6.
std::string ip_text(const platform::SocketAddr& address);

}  // namespace tovrik
