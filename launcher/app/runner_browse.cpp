/*
 * Runs the dialog across frames, with the pointer in SettingsView as the only record that one is
 * open: browse_for_runner fills it, and finish_runner_browse, called again on later frames, polls
 * it and empties it once an outcome exists.
 */
#include "launcher/app/runner_browse.h"

#include <string>
#include <utility>

namespace tovrik::launcher {

void browse_for_runner(LauncherApp& app) {
  std::unique_ptr<platform::OpenFileDialog>& open = app.settings_view.runner_dialog;
  if (open) return;
  auto dialog = platform::OpenFileDialog::start(std::string(kRunnerDialogTitle),
                                                {{"Executables (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}});
  if (!dialog) {
    set_status(app, StatusKind::Error, "Failed to open the file dialog: " + dialog.error().chain());
    return;
  }
  open = std::move(*dialog);
}

bool finish_runner_browse(LauncherApp& app) {
  std::unique_ptr<platform::OpenFileDialog>& open = app.settings_view.runner_dialog;
  if (!open) return false;
  auto outcome = open->outcome();
  if (!outcome) return true;
  // `outcome` is a local value, so its path outlives the dialog; emptying the slot lets Browse
  // open a new one.
  open.reset();
  using Kind = platform::DialogOutcome::Kind;
  if (outcome->kind == Kind::Chosen && !outcome->path.empty()) {
    // Changes only the live profile; auto_save_profile later sees the difference and writes it.
    app.model.profile.runner_exe_path = std::move(outcome->path);
  }
  if (outcome->kind == Kind::NoChooser) set_status(app, StatusKind::Info, std::string(kNoChooserText));
  return false;
}

}  // namespace tovrik::launcher
