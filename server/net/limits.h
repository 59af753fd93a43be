// Every bound the server holds one source address, one session, the console
// or the scripts to, in one place, in the order the README's "What one
// address can do" lists them, then what scripts hand to the server.
// "Address" means an IP address, any port, unless it says otherwise.
#pragma once

#include <chrono>
#include <cstddef>

#include "server/net/rate_limit.h"

namespace tovrik {

// ---- Join requests -----------------------------------------------------------

// Joins from one address that may wait at once for their address to show
// that it receives (unproven_peers.h). Real clients answer within a round
// trip, so this holds a player back only when more than this many on one
// address ask in the same instant.
inline constexpr std::size_t kMaxUnprovenJoinsPerAddress = 4;
// How long a join may wait for its address to speak before it is dropped.
inline constexpr std::chrono::seconds kUnprovenJoinLimit{10};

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

// A session that sends nothing for `peer_timeout_secs` (server.toml, 5 to
// 300 seconds) ends with "Connection timed out" at the worker's next
// time-out sweep (worker.cpp, every 2 seconds).

// Account commands that may wait for the hashing thread at once: one per
// session of the largest server. A request past it gets the command's
// failure reply.
inline constexpr std::size_t kMaxQueuedAccountJobs = 64;

// ---- Console -----------------------------------------------------------------

// The longest console line, in bytes before its line feed. A longer one is
// refused with one line and skipped up to its line feed, without being held.
inline constexpr std::size_t kMaxConsoleLineBytes = 64 * 1024;

// Queued console commands the worker carries out between two datagrams.
inline constexpr std::size_t kConsoleCommandsPerStep = 16;
// Queued console commands carried out after `stop`, before the final save.
inline constexpr std::size_t kConsoleCommandsAtShutdown = 1000;

// ---- What scripts hand to the server -------------------------------------------

// The most script actions that may wait to be carried out; a script that
// queues more gets an error.
inline constexpr std::size_t kMaxQueuedScriptActions = 1024;

// The longest log line, in bytes: longer ones (a script's text, an error
// message) are cut at a character boundary and marked (log.h).
inline constexpr std::size_t kMaxLogLineBytes = 4096;
// A part of a log line is cut to a few bytes over the line's bound: cutting
// at a character boundary steps back at most three, so a cut part still
// leaves the line over the bound, and the line gets its marker.
inline constexpr std::size_t kMaxLogLinePartBytes = kMaxLogLineBytes + 4;

}  // namespace tovrik
