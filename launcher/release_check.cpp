// Placeholder of the release check until its own module lands: every
// request is answered as a failed check.
#include "launcher/release_check.h"

#include "launcher/app.h"

namespace tovrik::launcher {

void update_worker(Receiver<UpdateRequest> requests, Sender<UpdateCheckState> replies) {
  while (requests.recv()) {
    replies.send(UpdateCheckState{UpdateCheckState::Kind::Failed, "Update check unavailable (not built)."});
  }
}

void request_update_check(LauncherApp& app) {
  app.update_window_open = true;
  auto kind = app.update_state.kind;
  if ((kind == UpdateCheckState::Kind::NotChecked || kind == UpdateCheckState::Kind::Failed) &&
      !app.update_in_flight) {
    app.update_state = UpdateCheckState{UpdateCheckState::Kind::Checking, {}};
    send_update_request(app);
  }
}

void restart_update_check(LauncherApp& app) {
  app.update_state = UpdateCheckState{UpdateCheckState::Kind::Checking, {}};
  send_update_request(app);
}

}  // namespace tovrik::launcher
