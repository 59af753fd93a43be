/*
 * Takes the lock that keeps a profile to one launcher, and words the message for a launcher that
 * finds it taken.
 */
#include "launcher/model/profile_lock.h"

#include "platform/fs.h"

namespace tovrik::launcher {

std::string profile_lock_path(const std::string& profile_path) { return profile_path + ".lock"; }

Result<platform::FileLock> lock_profile(const std::string& profile_path) {
  // The lock file sits in the profile's folder, so on a first run that folder must exist before
  // the lock can be taken.
  if (auto made = platform::create_folders_for(profile_path, 0700); !made) return std::move(made).error();
  return platform::lock_file(profile_lock_path(profile_path));
}

std::string profile_in_use_text(const std::string& profile_path) {
  return cat("The Tovrik Online launcher is already open with the profile ", profile_path,
             ". Use the open window, or close it first.");
}

}  // namespace tovrik::launcher
