// "Update Now": runs the updater script next to the launcher in a terminal
// window, or opens the latest release's page when there is no script.
#pragma once

namespace tovrik::launcher {

struct LauncherApp;

inline constexpr const char* kUpdaterScriptName = "Update-Tovrik-Online.sh";
inline constexpr const char* kReleasePageUrl = "https://github.com/tovrik-online/tovrik-dx12/releases/latest";

// Starts the script (or the page) without waiting for it and reports the
// outcome in the status message.
void run_updater(LauncherApp& app);

}  // namespace tovrik::launcher
