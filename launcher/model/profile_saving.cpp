#include "launcher/model/profile_saving.h"

#include "launcher/model/identity.h"
#include "launcher/model/profile.h"

namespace tovrik::launcher {

Status save_profile_now(const std::string& path, LauncherProfile& profile, LauncherProfile& saved_profile,
                        std::optional<MonotonicInstant>& dirty_since, ProfileWriteNotes* notes) {
  if (auto st = save_profile_file(path, profile, notes); !st) return st;
  saved_profile = clone_profile(profile);
  dirty_since.reset();
  return {};
}

bool autosave_profile_step(const std::string& path, const LauncherProfile& profile,
                           LauncherProfile& saved_profile, std::optional<MonotonicInstant>& dirty_since,
                           MonotonicInstant now, ProfileWriteNotes* notes) {
  if (profile_equal(profile, saved_profile)) {
    dirty_since.reset();
    return false;
  }
  if (!dirty_since) dirty_since = now;
  if (now - *dirty_since >= kAutosaveDelay) {
    LauncherProfile cleaned = clone_profile(profile);
    cleaned.display_name = sanitize_display_name(cleaned.display_name);
    if (write_profile_file(path, cleaned, notes)) {
      saved_profile = clone_profile(profile);
      dirty_since.reset();
    }
  }
  return dirty_since.has_value();
}

}  // namespace tovrik::launcher
