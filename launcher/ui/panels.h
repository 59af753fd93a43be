// The window's fixed areas (header bar, status strip, central area) as
// undecorated toolkit windows stacked from the top, and the parts of one
// frame that the area functions share.
#pragma once

#include <imgui.h>

#include "launcher/app/app.h"
#include "launcher/app/frame_context.h"

namespace tovrik::launcher::ui {

struct PanelLook {
  ImU32 fill = 0;
  ImU32 stroke = 0;       // 0: no outline
  ImVec4 margin;          // left, top, right, bottom
};

// A fixed area at `top`, full width, `height` high. Call end_panel after.
void begin_panel(const char* id, float top, float height, const PanelLook& look);
void end_panel();

// The header bar at the top; returns its height.
float draw_header_bar(LauncherApp& app, bool server_live);
// The status strip at `top`; returns its height.
float draw_status_strip_bar(LauncherApp& app, float top);
// The central area from `top` to the bottom of the window; `server_live` is
// the hosted server's state as this frame polled it.
void draw_central_area(LauncherApp& app, float top, bool server_live);
// The Launcher Updates window while it is open, and its requests.
void draw_updates_window_frame(LauncherApp& app);
// The status message over the bottom-right corner; drops an expired one.
void draw_status_toast(LauncherApp& app, const FrameContext& frame);

// One frame of the launcher window: the frame update in its steps.
void update(LauncherApp& app, FrameContext& frame);

}  // namespace tovrik::launcher::ui
