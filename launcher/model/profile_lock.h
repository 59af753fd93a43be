// One launcher per profile: an advisory lock on a file beside the profile,
// held for the whole run. A second launcher on the same profile finds it
// taken and leaves before it reads or writes anything.
#pragma once

#include <string>

#include "platform/file_lock.h"
#include "proto/error.h"

namespace tovrik::launcher {

// "{profile}.lock".
std::string profile_lock_path(const std::string& profile_path);

// Takes the lock beside `profile_path` (creating the profile's folder when it
// is missing). The error's code is platform::kLockTaken while another
// launcher holds it.
Result<platform::FileLock> lock_profile(const std::string& profile_path);

// What a second launcher says before it exits.
std::string profile_in_use_text(const std::string& profile_path);

}  // namespace tovrik::launcher
