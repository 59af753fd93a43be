// Saving players back into their rows (each as build_player_save makes it):
// the periodic autosave, the saves of ended sessions, bans, and what a
// database locked by another process did not take.
//
// The worker waits only briefly for a lock that another connection holds
// (an operator's sqlite3 shell with an open write transaction, a backup).
// A save or ban that does not get the lock in that time is kept in the
// state's HeldWrites, the database counts as stalled, and from then on no
// statement waits for the lock and no further save or ban is tried: they are
// kept too, and everything kept is written with the next autosave (which
// waits briefly once more) and at shutdown (which waits longer). The log
// says so once when a stall begins and once when it ends, not once per row.
#pragma once

#include <chrono>
#include <string_view>

#include "proto/error.h"
#include "server/db/players.h"
#include "server/state.h"

namespace tovrik {

// How long the worker's statements wait for a lock another connection holds:
// briefly while the database takes writes; not at all while it is stalled;
// longer for the final save at shutdown, the last chance to write.
inline constexpr std::chrono::milliseconds kBusyTimeout{100};
inline constexpr std::chrono::milliseconds kStalledBusyTimeout{0};
inline constexpr std::chrono::milliseconds kFinalSaveBusyTimeout{5000};

// Keeps the save of a session that has just ended, to be written with the
// others of this worker step (write_held_saves); a save of the same UID that
// is still held is replaced. The caller holds the lock.
void hold_player_save(ServerState& st, PlayerRecord record);

// Writes the held saves in one transaction, unless the database is stalled.
// A save the database refuses for another reason than a lock is reported
// ("[db] session-end save failed: {e}") and dropped; the others are written
// all the same. The caller holds the lock.
void write_held_saves(ServerState& st);
// The same, taking the lock; the worker calls it at the end of every step.
void write_held_saves(const ServerStateHandle& state);

// Marks the player banned (ban_player_in_db), or, while the database is
// stalled or when the ban does not get the lock, keeps the ban to be written
// with the next autosave (the error is then a lock error, is_lock_error).
// Any other error is the caller's to report. The caller holds the lock.
Status write_player_ban(ServerState& st, std::string_view player_uid, std::string_view reason);

// A login read the player's row while a save of that player is still held
// (a newer join took over the session in the same step, or the database is
// stalled): the held save is the newer, so its fields replace the row's. The
// caller holds the lock.
void apply_held_save(ServerState& st, PlayerRecord& record);

// Writes what is held, then every logged-in session in one transaction. A
// failure prints "[db] autosave failed: {e}" (outermost message) and keeps it
// in the history; for a lock, only when the stall begins.
void autosave_players(const ServerStateHandle& state);

// The final save at shutdown: autosave_players, waiting up to
// kFinalSaveBusyTimeout for a lock; what still cannot be written is reported.
void final_save_players(const ServerStateHandle& state);

}  // namespace tovrik
