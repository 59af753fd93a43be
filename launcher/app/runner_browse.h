// Settings' "Browse...": the open-file dialog for the runner executable runs
// on a thread of its own while the window keeps drawing (the rest of the
// window waits, as for a modal dialog), and the chosen path lands in the
// profile once the dialog has closed.
#pragma once

#include <string_view>

#include "launcher/app/app.h"

namespace tovrik::launcher {

inline constexpr std::string_view kRunnerDialogTitle = "Select PC DirectX 12 Runner Executable";
// The Info status when no chooser program is installed.
inline constexpr std::string_view kNoChooserText =
    "Browse... needs zenity or kdialog, and neither is installed: type the runner's path into the field instead.";

// Opens the dialog unless one is open already; a refused thread is an Error
// status.
void browse_for_runner(LauncherApp& app);

// Once the open dialog has closed: a chosen path replaces the runner path;
// without a chooser program the player is told so; a cancel changes
// nothing. True while a dialog is still open.
bool finish_runner_browse(LauncherApp& app);

}  // namespace tovrik::launcher
