#include "launcher/model/profile_lock.h"

#include "platform/fs.h"

namespace tovrik::launcher {

std::string profile_lock_path(const std::string& profile_path) { return profile_path + ".lock"; }

Result<platform::FileLock> lock_profile(const std::string& profile_path) {
  const auto slash = profile_path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = platform::create_folders(profile_path.substr(0, slash), 0700); !made) {
      return std::move(made).error();
    }
  }
  return platform::lock_file(profile_lock_path(profile_path));
}

std::string profile_in_use_text(const std::string& profile_path) {
  return cat("The Tovrik Online launcher is already open with the profile ", profile_path,
             ". Use the open window, or close it first.");
}

}  // namespace tovrik::launcher
