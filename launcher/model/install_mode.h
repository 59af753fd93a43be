// The install mode's names: its JSON string in the profile and the proxy
// file name under which the in-game module is installed next to the runner.
#pragma once

#include <string_view>

#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// "dxgi_dll" or "version_dll".
std::string_view install_mode_json_name(InstallMode mode);

// "dxgi.dll" or "version.dll": the proxy file name of an install mode, and of
// the mode not selected.
const char* proxy_name(InstallMode mode);
const char* other_proxy_name(InstallMode mode);

// The mode whose JSON string is exactly `name` (case and blanks count).
Result<InstallMode> read_install_mode(std::string_view name);

}  // namespace tovrik::launcher
