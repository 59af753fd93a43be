/*
 * Sets up one ImGui context with no window or renderer behind it and times the launcher's update
 * and draw-list building inside it. A successful create hands the context to the returned
 * HeadlessFrames, whose destructor ends it, so run_frame needs that object alive. Both work on
 * ImGui's current context, which is global state, not a member.
 */
#include "bench/launcher/headless_frames.h"

#include <imgui.h>
#include <time.h>

#include <cfloat>
#include <chrono>
#include <utility>

#include "launcher/app/frame_context.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/widget_map.h"

namespace tovrik::bench {

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void replace_server_list(launcher::LauncherApp& app, std::vector<launcher::ServerEntry> servers) {
  launcher::set_server_list(app, std::move(servers));
}

Result<HeadlessFrames> HeadlessFrames::create(float width, float height) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With null names ImGui neither reads nor writes a settings or log file, so one run cannot
  // change the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  if (Status fonts = launcher::ui::load_theme_fonts(io); !fonts) {
    // No HeadlessFrames owns the context yet, so this path has to destroy it by hand.
    ImGui::DestroyContext();
    return std::move(fonts).error().context("loading the launcher's fonts");
  }
  // What a renderer would upload: the font atlas, built once.
  unsigned char* pixels = nullptr;
  int atlas_width = 0, atlas_height = 0;
  // The pixels are dropped. The call matters because it builds the atlas, which no renderer
  // backend does here.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  launcher::ui::apply_launcher_theme(ImGui::GetStyle());
  launcher::ui::widget_map_init();
  HeadlessFrames frames;
  frames.owns_ = true;
  return frames;
}

// Ownership moves with the flag, so the context is destroyed once.
HeadlessFrames::HeadlessFrames(HeadlessFrames&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }

HeadlessFrames::~HeadlessFrames() {
  if (owns_) ImGui::DestroyContext();
}

FrameWork HeadlessFrames::run_frame(launcher::LauncherApp& app) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // nothing hovered, as while the player looks
  const double cpu_start = thread_cpu_ms();
  const auto start = Clock::now();
  ImGui::NewFrame();
  launcher::ui::widget_map_begin_frame();
  launcher::FrameContext frame(start);
  launcher::ui::update(app, frame);
  ImGui::Render();
  // Between frames, as the window loop does: new characters make the atlas
  // anew, and a renderer would upload it.
  if (launcher::ui::refresh_theme_fonts(*io.Fonts)) {
    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  }
  const auto end = Clock::now();
  return FrameWork{thread_cpu_ms() - cpu_start, std::chrono::duration<double, std::milli>(end - start).count(),
                   ImGui::GetDrawData()->TotalVtxCount};
}

}  // namespace tovrik::bench
