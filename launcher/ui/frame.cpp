// One frame of the launcher window, in its steps.
#include <chrono>
#include <optional>

#include "launcher/app/actions.h"
#include "launcher/app/capture_mode.h"
#include "launcher/app/host_server_actions.h"
#include "launcher/app/runner_browse.h"
#include "launcher/host/hosted_server.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/updates_window.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {
namespace {

using namespace std::chrono_literals;

constexpr auto kBusyRepaint = 120ms;
constexpr auto kPendingSaveRepaint = 200ms;
// While a started runner has not ended, a frame now and then collects its exit.
constexpr auto kRunnerReapInterval = 1s;
// While the file dialog is open, this often a frame looks whether it closed.
constexpr auto kDialogPollInterval = 100ms;
constexpr char kDialogWaitText[] = "Choose the runner executable in the file dialog.";

// While the file dialog is open the rest of the window waits behind a modal
// popup of the dialog's title; it closes with the dialog.
void draw_dialog_wait(LauncherApp& app, FrameContext& frame) {
  const std::string title(kRunnerDialogTitle);
  const bool open = app.settings_view.runner_dialog != nullptr;
  if (open && !ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, kFlags)) return;
  draw_label(kDialogWaitText, kBodyTextSize, palette::TEXT_MUTED);
  record_widget(kDialogWaitText);
  if (!open) {
    ImGui::CloseCurrentPopup();
    frame.request_repaint();  // the frame that shows the window without it
  }
  ImGui::EndPopup();
}

}  // namespace

void draw_updates_window_frame(LauncherApp& app) {
  UpdatesWindowRequests requests;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(430, 210), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::CARD_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::ACCENT);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoScrollbar;
  ImGui::Begin("Launcher Updates", nullptr, kFlags);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  draw_updates_window(app, requests);
  ImGui::End();

  if (requests.check_again) restart_update_check(app);
  if (requests.update_now) run_updater(app);
  if (requests.close) app.window.update_window_open = false;
}

// Work is pending: a query or a check in flight, or the hosted server running
// (as this frame's one poll found it).
bool busy(const LauncherApp& app, bool server_live) {
  return app.workers.master_query_in_flight || app.workers.update_in_flight || server_live;
}

void update(LauncherApp& app, FrameContext& frame) {
  drain_master_replies(app);
  drain_update_replies(app);
  // The hosted server is polled once per frame: the header, the Host tab and
  // the repaint below all go by this. A Start or Stop clicked in this frame
  // shows in the next one, which its status message asks for.
  const bool server_live = poll_server_process(app.workers.hosted_server);
  if (busy(app, server_live)) frame.request_repaint_after(kBusyRepaint);
  const std::optional<StatusMessage> status_before = app.model.status_message;
  app.workers.started_runners.reap_finished();
  if (app.workers.started_runners.running() > 0) frame.request_repaint_after(kRunnerReapInterval);

  float top = draw_header_bar(app, server_live);
  top += draw_status_strip_bar(app, top);
  draw_central_area(app, top, server_live);
  if (finish_runner_browse(app)) frame.request_repaint_after(kDialogPollInterval);
  draw_dialog_wait(app, frame);

  auto_save_profile(app, frame);
  if (app.model.profile_dirty_since) frame.request_repaint_after(kPendingSaveRepaint);
  // An armed "Regenerate" turns back into itself when its time is up.
  const UidRegeneration& regeneration = app.profile_view.uid_regeneration;
  if (regeneration.armed(frame.now())) frame.request_repaint_after(*regeneration.armed_until() - frame.now());

  if (app.window.update_window_open) draw_updates_window_frame(app);
  draw_status_toast(app, frame);
  capture_step(app, frame);

  // What this frame's clicks started needs its frames too: the answer of a
  // query or check sent just now, and a new status message (its box is laid
  // out in the frame after it first appears).
  if (busy(app, server_live)) frame.request_repaint_after(kBusyRepaint);
  report_hosted_server_exit(app);  // after this frame's clicks: a Start drops an exit not told yet
  const std::optional<StatusMessage>& status = app.model.status_message;
  bool status_changed = status.has_value() != status_before.has_value() ||
                        (status && status->expires_at != status_before->expires_at);
  if (status_changed && status) frame.request_repaint();
}

}  // namespace tovrik::launcher::ui
