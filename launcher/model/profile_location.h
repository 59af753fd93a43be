// Where the profile file lives.
#pragma once

#include <optional>
#include <string>

namespace tovrik::launcher {

inline constexpr const char* kProfileFileName = "tovrik_online_profile.json";

// The first that applies: "tovrik_online_profile.json" in the folder of
// `executable_path` when anything of that name exists there; else under
// $APPDATA/TovrikOnline/; else under $XDG_CONFIG_HOME/tovrik-online/; else
// under $HOME/.config/tovrik-online/; else the bare name (working folder).
// A variable counts when it is set, valid UTF-8 and not blank; its value is
// used untrimmed. Without an executable path the first rule is skipped.
std::string profile_path_for(const std::optional<std::string>& executable_path);

// profile_path_for the running launcher's own executable.
std::string choose_profile_path();

}  // namespace tovrik::launcher
