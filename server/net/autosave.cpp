/*
 * Writes player records and bans to the database and keeps in HeldWrites what a lock kept out. A
 * lock error goes through stall(), which sets the stalled flag and drops the busy wait to zero;
 * save_everything, run by the autosave and the final save, clears the flag once its writes get
 * through. Within one attempt the held saves go first, then the held bans, then the logged-in
 * sessions, so a session's current record is written after an older held one of the same player.
 * Functions taking a ServerState expect its mutex held; those taking a handle lock it themselves.
 */
#include "server/net/autosave.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "server/db/bans.h"
#include "server/log.h"

namespace tovrik {
namespace {

// The pointer leads into the vector, so it is good only until a save is added or the list is
// cleared or replaced.
PlayerRecord* held_save_of(HeldWrites& held, std::string_view player_uid) {
  auto found = std::find_if(held.saves.begin(), held.saves.end(),
                            [&](const PlayerRecord& r) { return r.player_uid == player_uid; });
  return found == held.saves.end() ? nullptr : &*found;
}

void set_wait(ServerState& st, std::chrono::milliseconds wait) { (void)st.database.set_busy_timeout(wait); }

// A write did not get the lock: the stall begins, said once, or goes on.
void stall(ServerState& st, std::string_view what, const Error& e) {
  if (st.held_writes.stalled) return;
  st.held_writes.stalled = true;
  set_wait(st, kStalledBusyTimeout);
  log_line_locked(st, cat("[db] ", what, " failed: ", e.display(),
                          " (the database is locked by another connection; player saves and bans are kept "
                          "and written with the next autosave)"));
}

// Writes the held saves; false when a lock stopped it (what is left is kept).
bool write_saves(ServerState& st, std::string_view what) {
  std::vector<PlayerRecord>& held = st.held_writes.saves;
  if (held.empty()) return true;
  Status saved = save_players_batch(st.database, held);
  if (saved) {
    held.clear();
    return true;
  }
  if (is_lock_error(saved.error())) {
    stall(st, what, saved.error());
    return false;
  }
  // A record the database refuses keeps no other out of its row.
  std::vector<PlayerRecord> kept;
  bool locked = false;
  // For example, of five records the second is refused and the fourth meets a lock: the first and
  // third are written, the second is logged and dropped, the fourth and fifth stay held.
  for (PlayerRecord& record : held) {
    if (!locked) {
      Status one = save_players_batch(st.database, std::span<const PlayerRecord>(&record, 1));
      if (one) continue;
      if (!is_lock_error(one.error())) {
        log_line_locked(st, cat("[db] session-end save failed: ", one.error().display()));
        continue;
      }
      stall(st, what, one.error());
      locked = true;
    }
    kept.push_back(std::move(record));
  }
  held = std::move(kept);
  return !locked;
}

// Writes the held bans in order; false when a lock stopped it.
bool write_bans(ServerState& st, std::string_view what) {
  std::vector<HeldBan>& held = st.held_writes.bans;
  std::size_t done = 0;
  for (; done < held.size(); ++done) {
    const HeldBan& ban = held[done];
    Status banned = ban_player_in_db(st.database, ban.player_uid, ban.reason);
    if (banned) continue;
    if (is_lock_error(banned.error())) {
      stall(st, what, banned.error());
      // Bans before `done` were written or given up with a log line. With done = 2 of 5, those two
      // are erased and three stay in order, beginning with the one that met the lock.
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(done));
      return false;
    }
    log_line_locked(st, cat("[db] ban of player '", ban.player_uid, "' not saved: ", banned.error().display(),
                            " (the ban holds until the server stops)"));
  }
  held.clear();
  return true;
}

// One attempt at everything: what is held, then the logged-in sessions, with
// `wait` for the lock (one wait at most: the first lock failure ends it).
// True when nothing was left for a lock.
bool save_everything(ServerState& st, std::chrono::milliseconds wait) {
  HeldWrites& held = st.held_writes;
  const bool was_stalled = held.stalled;
  // Counted before writing, because the writers empty the lists and the closing log line still
  // needs the numbers.
  const std::size_t held_saves = held.saves.size();
  const std::size_t held_bans = held.bans.size();
  set_wait(st, wait);
  bool written = write_saves(st, "autosave") && write_bans(st, "autosave");
  if (written) {
    std::vector<PlayerRecord> records;
    for (const auto& [id, session] : st.sessions)
      if (session.logged_in) records.push_back(build_player_save(session));
    if (!records.empty()) {
      if (Status saved = save_players_batch(st.database, records); !saved) {
        if (is_lock_error(saved.error())) {
          stall(st, "autosave", saved.error());
          written = false;
        } else {
          // An error other than a lock leaves `written` true, so a stall can still end here. The
          // records are not held, since the next autosave builds them again from the sessions.
          log_line_locked(st, "[db] autosave failed: " + saved.error().display());
        }
      }
    }
  }
  if (!written) {
    // In a stall that had already begun, stall() returned early and this attempt's longer wait is
    // still set, so it is put back to zero here.
    set_wait(st, kStalledBusyTimeout);
    return false;
  }
  set_wait(st, kBusyTimeout);
  if (was_stalled) {
    held.stalled = false;
    log_line_locked(st, cat("[db] the database takes writes again: ", held_saves, " held player save(s) and ",
                            held_bans, " ban(s) written"));
  }
  return true;
}

}  // namespace

void hold_player_save(ServerState& st, PlayerRecord record) {
  if (PlayerRecord* same = held_save_of(st.held_writes, record.player_uid)) {
    *same = std::move(record);
  } else {
    st.held_writes.saves.push_back(std::move(record));
  }
}

void write_held_saves(ServerState& st) {
  if (st.held_writes.stalled) return;
  (void)write_saves(st, "session-end save");
}

void write_held_saves(const ServerStateHandle& state) {
  std::lock_guard lock(state->mutex);
  write_held_saves(state->state);
}

Status write_player_ban(ServerState& st, std::string_view player_uid, std::string_view reason) {
  // The texts are copied into owned strings, because the ban may be written long after the
  // caller's views have ended.
  auto keep = [&] { st.held_writes.bans.push_back(HeldBan{std::string(player_uid), std::string(reason)}); };
  if (st.held_writes.stalled) {
    keep();
    return Error("database is locked (the ban is kept for the next autosave)", SQLITE_BUSY);
  }
  Status banned = ban_player_in_db(st.database, player_uid, reason);
  if (banned || !is_lock_error(banned.error())) return banned;
  keep();
  stall(st, cat("ban of player '", player_uid, "'"), banned.error());
  return banned;
}

void apply_held_save(ServerState& st, PlayerRecord& record) {
  const PlayerRecord* saved = held_save_of(st.held_writes, record.player_uid);
  if (saved == nullptr) return;
  // What the save will write; the row's first sight and ban state, and the
  // login's own name and time, stay.
  PlayerRecord login = std::move(record);
  // The whole record is replaced and the login's five fields are put back after it, so a field
  // added to PlayerRecord comes from the held save unless it is restored here too.
  record = *saved;
  record.display_name = std::move(login.display_name);
  record.first_seen = login.first_seen;
  record.last_seen = login.last_seen;
  record.banned = login.banned;
  record.ban_reason = std::move(login.ban_reason);
}

void autosave_players(const ServerStateHandle& handle) {
  std::lock_guard lock(handle->mutex);
  (void)save_everything(handle->state, kBusyTimeout);
}

void final_save_players(const ServerStateHandle& handle) {
  std::lock_guard lock(handle->mutex);
  ServerState& st = handle->state;
  if (save_everything(st, kFinalSaveBusyTimeout)) return;
  // Sessions are not in the held list, so they are counted separately: 2 held saves and 5 players
  // logged in are reported as 7.
  std::size_t online = 0;
  for (const auto& [id, session] : st.sessions)
    if (session.logged_in) ++online;
  log_line_locked(st, cat("[db] final save failed: the database is still locked; ",
                          st.held_writes.saves.size() + online, " player save(s) and ", st.held_writes.bans.size(),
                          " ban(s) are not written"));
}

}  // namespace tovrik
