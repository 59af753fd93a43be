// "Update Now": run the updater script that ships next to the launcher, in a
// terminal window so that its prompts can be answered, or open the latest
// release's web page when there is no script.
#pragma once

#include <string>
#include <string_view>

namespace tovrik::launcher {

inline constexpr std::string_view kUpdaterScriptName = "Update-Tovrik-Online.sh";

// What "Update Now" did, for the status line: `started` (an Info message)
// only when the program really started, else the reason (an Error message).
struct UpdaterOutcome {
  bool started = false;
  std::string message;
};

// With `launcher_folder`/Update-Tovrik-Online.sh a regular file: runs
// "/bin/sh <script>" in the launcher folder, in the first terminal program
// found of x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal,
// mate-terminal and xterm; with none of them nothing runs and the outcome
// says so. Otherwise opens the latest release's page with xdg-open. Waits
// for neither: the started program outlives the launcher.
UpdaterOutcome launch_updater(const std::string& launcher_folder);

}  // namespace tovrik::launcher
