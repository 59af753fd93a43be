/*
 * Picks the profile's path by trying places in turn and returning the first that applies. Only the
 * place beside the executable depends on something being there already; the others follow from the
 * environment alone.
 */
#include "launcher/model/profile_location.h"

#include <filesystem>

#include "launcher/model/environment.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace tovrik::launcher {

std::string profile_path_for(const std::optional<std::string>& executable_path) {
  namespace fs = std::filesystem;
  if (executable_path) {
    const fs::path beside = fs::path(*executable_path).parent_path() / kProfileFileName;
    // Without this test a known executable path would always win, and the per-user folders below
    // would never be reached.
    if (platform::something_at(beside.string())) return beside.string();
  }
  if (auto appdata = usable_env_var("APPDATA")) {
    return (fs::path(*appdata) / "TovrikOnline" / kProfileFileName).string();
  }
  if (auto config = usable_env_var("XDG_CONFIG_HOME")) {
    return (fs::path(*config) / "tovrik-online" / kProfileFileName).string();
  }
  if (auto home = usable_env_var("HOME")) {
    return (fs::path(*home) / ".config" / "tovrik-online" / kProfileFileName).string();
  }
  return kProfileFileName;
}

std::string choose_profile_path() {
  auto exe = platform::current_executable_path();
  // A failed lookup of the executable is not an error here; it just drops the first rule.
  return profile_path_for(exe ? std::optional<std::string>(*exe) : std::nullopt);
}

}  // namespace tovrik::launcher
