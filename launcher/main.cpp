// tovrik-online-launcher: reads the command line, opens the window and runs
// its event loop until the window closes. The loop sleeps while nothing is
// due: a frame runs on input, when a frame asked for another one, and in
// capture mode on every frame. A frame that only a timer asked for is shown
// only when it draws something else than the frame on the screen.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/app.h"
#include "launcher/app/command_line.h"
#include "launcher/app/frame_context.h"
#include "launcher/app/warning_log.h"
#include "launcher/model/profile_location.h"
#include "launcher/model/profile_lock.h"
#include "launcher/ui/drawn_frame.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/widget_map.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"

namespace {

using namespace tovrik;
using namespace tovrik::launcher;
using Clock = std::chrono::steady_clock;

constexpr int kInternalFaultExit = 101;
constexpr int kProfileInUseExit = 2;

// Set by the stop-signal watcher: the window closes as if its close box was
// clicked, so a hosted server is stopped the same way.
std::atomic<bool> g_stop_requested{false};

// Input seen since the last frame (any GLFW callback sets it; the toolkit's
// own callbacks are chained after these).
bool g_input_seen = true;

void note_input(GLFWwindow*) { g_input_seen = true; }
void note_cursor(GLFWwindow* w, double, double) { note_input(w); }
void note_button(GLFWwindow* w, int, int, int) { note_input(w); }
void note_scroll(GLFWwindow* w, double, double) { note_input(w); }

// Keys pressed since the last frame, and releases held back for them. The
// toolkit keeps only whether a key is down when a frame starts, so a press
// and its release that arrive together (a quick tap, a chord typed by a
// tool) would never be seen; such a release reaches it after the next frame.
struct HeldRelease {
  int key, scancode, mods;
};
std::vector<int> g_pressed_since_frame;
std::vector<HeldRelease> g_held_releases;

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  note_input(window);
  if (action == GLFW_PRESS) {
    g_pressed_since_frame.push_back(key);
  } else if (action == GLFW_RELEASE &&
             std::find(g_pressed_since_frame.begin(), g_pressed_since_frame.end(), key) !=
                 g_pressed_since_frame.end()) {
    g_held_releases.push_back({key, scancode, mods});
    return;
  }
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

// After a frame: the held releases go through now; the next frame sees them.
void release_held_keys(GLFWwindow* window) {
  g_pressed_since_frame.clear();
  std::vector<HeldRelease> held;
  held.swap(g_held_releases);
  for (const auto& release : held) {
    ImGui_ImplGlfw_KeyCallback(window, release.key, release.scancode, GLFW_RELEASE, release.mods);
  }
  if (!held.empty()) g_input_seen = true;
}
void note_char(GLFWwindow* w, unsigned) { note_input(w); }
void note_size(GLFWwindow* w, int, int) { note_input(w); }
void note_focus(GLFWwindow* w, int) { note_input(w); }
void note_enter(GLFWwindow* w, int) { note_input(w); }

std::string g_glfw_error;
void remember_glfw_error(int code, const char* text) {
  g_glfw_error = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

Error window_error(std::string what) {
  if (!g_glfw_error.empty()) what += " (" + g_glfw_error + ")";
  return Error(std::move(what));
}

// Opens the window with an OpenGL 3.2 core context, else 3.0.
GLFWwindow* open_window(const char** glsl_version) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  *glsl_version = "#version 150";
  if (GLFWwindow* window = glfwCreateWindow(1280, 800, "Tovrik Online", nullptr, nullptr)) return window;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  *glsl_version = "#version 130";
  return glfwCreateWindow(1280, 800, "Tovrik Online", nullptr, nullptr);
}

void install_input_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, note_cursor);
  glfwSetMouseButtonCallback(window, note_button);
  glfwSetScrollCallback(window, note_scroll);
  glfwSetCharCallback(window, note_char);
  glfwSetWindowSizeCallback(window, note_size);
  glfwSetWindowFocusCallback(window, note_focus);
  glfwSetCursorEnterCallback(window, note_enter);
  glfwSetWindowRefreshCallback(window, note_input);
}

// The back buffer of the frame just rendered, bottom row first.
Screenshot read_back_buffer(GLFWwindow* window) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  Screenshot shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  shot.rows_bottom_first.resize(std::size_t(width) * std::size_t(height) * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, shot.rows_bottom_first.data());
  return shot;
}

// Hands the font atlas to the GPU; the pixels then live there only.
void upload_font_texture() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGui::GetIO().Fonts->ClearTexData();
}

// The fonts baked on a thread of their own while the window and its GL
// context are made; the atlas is taken once the toolkit's context may be
// created (not before: the toolkit counts allocations in its context).
class FontBake {
 public:
  FontBake() {
    auto thread = platform::start_thread("", [this] {
      baked_ = ui::bake_theme_fonts();
      // The pixels as the renderer uploads them, made here too.
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      if (*baked_) (**baked_)->GetTexDataAsRGBA32(&pixels, &width, &height);
    });
    if (thread) thread_ = std::move(*thread);
  }
  FontBake(const FontBake&) = delete;
  FontBake& operator=(const FontBake&) = delete;
  ~FontBake() {
    if (thread_.joinable()) thread_.join();
    if (baked_ && *baked_) IM_DELETE(**baked_);
  }

  // The atlas, now the caller's; baked here when no thread could be started.
  Result<ImFontAtlas*> take() {
    if (thread_.joinable()) thread_.join();
    if (!baked_) baked_ = ui::bake_theme_fonts();
    Result<ImFontAtlas*> out = std::move(*baked_);
    baked_.reset();
    return out;
  }

 private:
  std::optional<Result<ImFontAtlas*>> baked_;
  std::thread thread_;
};

// Runs frames until the window closes.
void run_event_loop(GLFWwindow* window, LauncherApp& app) {
  constexpr Clock::time_point kNoFrameDue = Clock::time_point::max();
  Clock::time_point due = kNoFrameDue;    // the earliest frame a previous frame asked for
  std::optional<Screenshot> delivered;
  int settle_frames = 0;                  // frames still to draw after input
  ui::DrawnFrame shown;                   // what the window shows now
  unsigned long frame_number = 0;

  while (!glfwWindowShouldClose(window) && !g_stop_requested) {
    // Sleep until input arrives or a requested frame falls due. Input is
    // followed by three frames: a press and its release can arrive together
    // and take two frames to register as a click, and what the click asked
    // for is carried out after its frame, so the third one shows it.
    if (settle_frames > 0 || delivered) {
      glfwPollEvents();
    } else if (due != kNoFrameDue) {
      auto wait = std::chrono::duration<double>(due - Clock::now()).count();
      if (wait > 0) glfwWaitEventsTimeout(wait); else glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    if (glfwWindowShouldClose(window) || g_stop_requested) break;
    bool input = g_input_seen;
    g_input_seen = false;
    bool timer = Clock::now() >= due;
    if (!input && !timer && settle_frames == 0 && !delivered) continue;
    if (input) settle_frames = 3;
    const bool settling = settle_frames > 0;
    if (settle_frames > 0) --settle_frames;
    // Only a timer asked for this frame: it is shown only if it changed.
    const bool timer_only = !input && !settling && !delivered && !app.capture_mode();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    if (app.capture_mode()) {
      // The capture shows the window at rest, wherever the pointer happens to be.
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      for (bool& down : io.MouseDown) down = false;
    }
    ImGui::NewFrame();
    ui::widget_map_begin_frame();

    FrameContext frame(Clock::now());
    frame.screenshot = std::move(delivered);
    delivered.reset();
    ui::update(app, frame);
    // A focused text field keeps its cursor blinking.
    if (ImGui::GetIO().WantTextInput) frame.request_repaint_after(std::chrono::milliseconds(500));

    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const std::uint64_t look = (std::uint64_t(std::uint16_t(width)) << 48) ^
                               (std::uint64_t(std::uint16_t(height)) << 32) ^ ui::theme_fonts_generation();
    const bool unchanged = shown.same_as(*ImGui::GetDrawData(), look) && !ui::widget_map_changed();
    if (!(timer_only && unchanged && !frame.screenshot_requested())) {
      glViewport(0, 0, width, height);
      glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (frame.screenshot_requested()) delivered = read_back_buffer(window);
      glfwSwapBuffers(window);
      shown.remember();
      ui::widget_map_end_frame(++frame_number, width, height);
    }
    release_held_keys(window);

    due = frame.repaint_after() ? Clock::now() + *frame.repaint_after() : kNoFrameDue;
    if (frame.close_requested()) glfwSetWindowShouldClose(window, GLFW_TRUE);

    // Characters the atlas lacked were drawn: the atlas is made again with
    // them, and the frame drawn again at once.
    if (ui::refresh_theme_fonts(*ImGui::GetIO().Fonts)) {
      upload_font_texture();
      due = Clock::now();
    }
  }
}

Status run_window(std::optional<std::string> capture_path) {
  FontBake bake;
  glfwSetErrorCallback(remember_glfw_error);
  if (!glfwInit()) return window_error("cannot initialise the window system");
  // SIGTERM, SIGHUP or SIGINT end the loop below; the empty event wakes it.
  if (auto watcher = platform::watch_stop_signals([](int) {
        g_stop_requested = true;
        glfwPostEmptyEvent();
      })) {
    watcher->detach();
  } else {
    log_warning(watcher.error().chain());
  }
  // The profile this launcher reads, saves and locks.
  const std::string profile_path = choose_profile_path();
  // One launcher per profile, taken before the window opens. Capture mode
  // never writes the profile, so it may run beside an open launcher.
  platform::FileLock profile_lock;
  if (!capture_path) {
    auto lock = lock_profile(profile_path);
    if (lock) {
      profile_lock = std::move(*lock);
    } else if (lock.error().code() == platform::kLockTaken) {
      glfwTerminate();
      return Error(profile_in_use_text(profile_path), platform::kLockTaken);
    } else {
      // Without the lock the launcher still works; only a second one would not be stopped.
      log_warning(lock.error().chain());
    }
  }
  const char* glsl_version = nullptr;
  GLFWwindow* window = open_window(&glsl_version);
  if (!window) {
    glfwTerminate();
    return window_error("cannot create the window");
  }
  glfwSetWindowSizeLimits(window, 960, 640, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  install_input_callbacks(window);

  // The state is built while the fonts may still be baking.
  auto app = std::make_unique<LauncherApp>(std::move(capture_path), profile_path);

  IMGUI_CHECKVERSION();
  Result<ImFontAtlas*> fonts = bake.take();
  if (!fonts) {
    app.reset();
    glfwDestroyWindow(window);
    glfwTerminate();
    return std::move(fonts).error().context("cannot create the window");
  }
  std::unique_ptr<ImFontAtlas, void (*)(ImFontAtlas*)> atlas(*fonts, [](ImFontAtlas* a) { IM_DELETE(a); });
  ImGui::CreateContext(atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the toolkit is kept between runs
  io.LogFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  glfwSetKeyCallback(window, on_key);  // in front of the toolkit's own
  ImGui_ImplOpenGL3_Init(glsl_version);
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  io.Fonts->ClearTexData();  // uploaded: the pixels now live on the GPU
  ui::widget_map_init();

  ui::apply_launcher_theme(ImGui::GetStyle());
  run_event_loop(window, *app);
  app.reset();  // a hosted server stops, the workers end

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

[[noreturn]] void internal_fault() {
  std::fputs("internal fault\n", stderr);
  std::_Exit(kInternalFaultExit);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the stop signals then reach only their watcher.
  platform::block_stop_signals();
  std::set_terminate(internal_fault);
  platform::ignore_sigpipe();
  std::vector<std::string_view> args(argv, argv + argc);
  auto capture_path = capture_path_from_args(args);
  Status result = run_window(std::move(capture_path));
  if (!result && result.error().code() == platform::kLockTaken) {
    std::fprintf(stderr, "%s\n", result.error().display().c_str());
    return kProfileInUseExit;
  }
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().chain().c_str());
    return 1;
  }
  return 0;
}
