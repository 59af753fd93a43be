// Every bound the server holds one source address or one session to, in one
// place. "Address" means an IP address, any port, unless it says otherwise.
#pragma once

#include <chrono>
#include <cstddef>

#include "server/net/rate_limit.h"

namespace tovrik {

// ---- Join requests -----------------------------------------------------------

// The admission budget of one address: a burst that lets a whole server's
// worth of players in from one address, then a few each second. A request
// for a new session takes one token; without one it is refused before
// anything else is looked up. A refused request within the budget gets the
// notice that goes with its reply.
inline constexpr RateLimit kAdmissionBudget{64, 4};
// Addresses the server keeps an admission budget for. A new address takes
// the place of an old one whose budget has filled up again; when none has,
// the new address has no budget (its join is refused, with the reply at
// most).
inline constexpr std::size_t kMaxBudgetedAddresses = 16384;

// Joins from one address that may wait at once for their address to show
// that it receives (unproven_peers.h). Real clients answer within a round
// trip, so this holds a player back only when more than this many on one
// address ask in the same instant.
inline constexpr std::size_t kMaxUnprovenJoinsPerAddress = 4;
// How long a join may wait for its address to speak before it is dropped.
inline constexpr std::chrono::seconds kUnprovenJoinLimit{10};

// Repeated requests from one socket address (IP and port) get at most one
// reply in this time, whatever they get: the accepting reply again, or a
// refusal. An address beyond its admission budget gets at most one bare
// refusal in this time, whatever its ports.
inline constexpr std::chrono::seconds kRepliesApart{1};
// Socket addresses remembered for that; an address that cannot be
// remembered gets no refusal at all.
inline constexpr std::size_t kMaxRepliedAddresses = 16384;

// ---- Sessions --------------------------------------------------------------

// What one session may have relayed of each client-protocol kind: four
// times what a client sending at 60 Hz uses, with a second of it as the
// burst. Datagrams past it are dropped after the header has been read.
inline constexpr RateLimit kRelayRatePerKind{240, 240};

// Chat lines and commands of one session: a fast typist's rate, with room
// for a pasted burst. Lines past it are dropped after the header has been
// read: no script hears them and nobody gets them.
inline constexpr RateLimit kChatRate{16, 8};

}  // namespace tovrik
