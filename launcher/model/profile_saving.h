// Keeping the profile file up to date with the live profile. The window
// keeps three things: the live profile the tabs edit, `saved_profile` (a
// copy of the live profile as it stood at the last successful write; at
// start a copy of the loaded one) and `dirty_since` (the first frame that
// saw the two differ). Whether to write is decided only by comparing the
// live profile with that copy; the file is not read back.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "launcher/model/profile_writer.h"
#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// The auto-save writes this long after the first frame that saw a change
// (not after the latest edit: while the player keeps editing, the file is
// written about this often).
inline constexpr std::chrono::milliseconds kAutosaveDelay{600};
// While a write is pending the window asks for a frame at least this often,
// so the write happens even when the player does nothing more.
inline constexpr std::chrono::milliseconds kAutosaveFrameInterval{200};

// The model's part of an explicit save: cleans the live display name in
// place, writes the profile, and on success makes `saved_profile` a copy of
// the live profile and clears `dirty_since`. On failure both stay as they
// were, so the auto-save keeps trying. The caller shows the outcome (and
// what `notes`, when given, received).
Status save_profile_now(const std::string& path, LauncherProfile& profile, LauncherProfile& saved_profile,
                        std::optional<MonotonicInstant>& dirty_since, ProfileWriteNotes* notes = nullptr);

// One frame of the auto-save (not to be called in screenshot-capture mode,
// which never writes the profile). When the live profile equals
// `saved_profile` it clears `dirty_since` and does nothing else. Otherwise
// it marks `dirty_since` (if not yet marked) with `now`, and once
// kAutosaveDelay has passed since the mark it writes a copy of the live
// profile whose display name is cleaned (the live name stays as typed, so a
// name being edited is not disturbed); on success `saved_profile` becomes a
// copy of the live profile as it is (uncleaned, so the next frame sees no
// change) and the mark is cleared; a failure is silent and retried on the
// next frame. Returns true while a write is pending: the window then asks
// for another frame within kAutosaveFrameInterval. The write's notes go to
// `notes` when given (a failed write's too: see ProfileWriteNotes).
bool autosave_profile_step(const std::string& path, const LauncherProfile& profile,
                           LauncherProfile& saved_profile, std::optional<MonotonicInstant>& dirty_since,
                           MonotonicInstant now, ProfileWriteNotes* notes = nullptr);

}  // namespace tovrik::launcher
