// Which dedicated server executable the Host tab starts.
#pragma once

#include <filesystem>
#include <string_view>

namespace tovrik::launcher {

// File name of the dedicated server next to the launcher.
inline constexpr std::string_view kServerExeName = "tovrik-server";

// The server executable to start for the configured `server_exe_path`: an
// existing absolute path, else that path beside the launcher, else
// tovrik-server beside the launcher, else the trimmed text itself (which may
// name nothing; the caller checks).
std::filesystem::path resolve_server_exe(std::string_view server_exe_path);

}  // namespace tovrik::launcher
