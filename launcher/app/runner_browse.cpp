#include "launcher/app/runner_browse.h"

#include <string>
#include <utility>

namespace tovrik::launcher {

void browse_for_runner(LauncherApp& app) {
  if (app.runner_dialog) return;
  auto dialog = platform::OpenFileDialog::start(std::string(kRunnerDialogTitle),
                                                {{"Executables (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}});
  if (!dialog) {
    set_status(app, StatusKind::Error, "Failed to open the file dialog: " + dialog.error().chain());
    return;
  }
  app.runner_dialog = std::move(*dialog);
}

bool finish_runner_browse(LauncherApp& app) {
  if (!app.runner_dialog) return false;
  auto outcome = app.runner_dialog->outcome();
  if (!outcome) return true;
  app.runner_dialog.reset();
  using Kind = platform::DialogOutcome::Kind;
  if (outcome->kind == Kind::Chosen && !outcome->path.empty()) app.profile.runner_exe_path = std::move(outcome->path);
  if (outcome->kind == Kind::NoChooser) set_status(app, StatusKind::Info, std::string(kNoChooserText));
  return false;
}

}  // namespace tovrik::launcher
