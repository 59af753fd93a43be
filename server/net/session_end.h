// Ending a session, whatever the cause: leave, time-out, kick, ban, or a newer
// join with the same UID.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/error.h"

namespace tovrik {

struct UdpServer;

// Session-end reasons that never set a rejoin cool-down.
inline constexpr std::string_view kReasonLeft = "Left server";
inline constexpr std::string_view kReasonTimedOut = "Connection timed out";
inline constexpr std::string_view kReasonReconnected = "Reconnected from another session";

// Saves the player (when logged in; with the other session ends of this
// worker step, write_held_saves), bans the UID when `ban` is set, removes
// the session, passes the kind-8 token on, sets the 5-second rejoin cool-down
// after a kick, re-elects the authority, tells the player (reply twice,
// notice) and the others (leave datagram twice) and raises playerLeave. The
// actions its handlers queue are the caller's to carry out, at once, as after
// every call into Lua (apply_script_actions). An id without a session does
// nothing at all. A ban that could not be written holds in memory for the
// rest of the run; one refused for a lock is written later (autosave.h),
// one refused otherwise is reported with a "[db]" line.
// Returns the outcome of the ban write (success when there was none).
Status disconnect_player(UdpServer& server, std::uint32_t session_id, std::string_view reason, bool ban);

// Keeps a player banned in memory for the rest of the run (join requests are
// checked there before any database work), also when the ban could not be
// written to the database.
void hold_ban_in_memory(UdpServer& server, std::string_view player_uid, std::string_view reason);

}  // namespace tovrik
