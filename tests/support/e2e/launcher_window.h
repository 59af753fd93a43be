// Runs the built tovrik-online-launcher in a real window on its own virtual
// display (xvfb-run -a, 1920x1080x24), with HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and the working folder in a fresh temporary folder, and lets
// a test find widgets through the launcher's widget map, click and type
// with xdotool, take screenshots and close the window as a player would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/e2e/server_process.h"

namespace tovrik::testing {

// The built launcher binary.
std::string launcher_binary();
// The built launcher linked (or else copied) into `folder`, for a test that
// puts files beside it (the in-game module, the updater script); its path.
std::filesystem::path place_launcher_copy(const std::filesystem::path& folder);

struct LauncherWindowOptions {
  // After the program name; "{root}" in an argument stands for the
  // temporary folder (see root()).
  std::vector<std::string> args{};
  // The launcher executable to run (a copy placed beside files it looks for
  // in its own folder); empty: the built one.
  std::string program{};
  // Written as the profile file before the start (under XDG_CONFIG_HOME);
  // none: no profile file.
  std::optional<std::string> profile_json{};
  // Files written before the start: (path inside the temporary folder, bytes).
  std::vector<std::pair<std::string, std::string>> files{};
  // Further environment (NAME, value); a value replaces an inherited one.
  std::vector<std::pair<std::string, std::string>> env{};
  // Wait in the constructor until the window is up and its first frame's
  // widget map is there. Without it (a run that ends by itself, such as
  // capture mode) the test never connects to the display.
  bool wait_for_window = true;
};

struct WidgetRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int centre_x() const { return (x0 + x1) / 2; }
  int centre_y() const { return (y0 + y1) / 2; }
  bool operator==(const WidgetRect&) const = default;
};

// One frame's widget map: the frame number, the window's size and each
// recorded widget in drawing order.
struct WidgetMap {
  unsigned long frame = 0;
  int width = 0;
  int height = 0;
  std::vector<std::pair<std::string, WidgetRect>> widgets;

  // The first widget recorded under `key`.
  std::optional<WidgetRect> find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key).has_value(); }
  // The first key that starts with `prefix`.
  std::optional<std::string> find_prefix(std::string_view prefix) const;
};

// A widget map's keys and rectangles, a line each, for a failure's message;
// says so when there is no map.
std::string describe(const WidgetMap& map);
std::string describe(const std::optional<WidgetMap>& map);

// A window's pixels, RGBA, rows top first.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel's colour as 0xRRGGBB.
  std::uint32_t rgb_at(int x, int y) const;
};

class LauncherWindow {
 public:
  explicit LauncherWindow(LauncherWindowOptions options = {});
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;
  // Closes a window still open, waits for the launcher, removes the folder.
  ~LauncherWindow();

  // The temporary folder and the places inside it.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path work_dir() const { return root_ / "work"; }
  // Where the launcher keeps its profile in this set-up.
  std::filesystem::path profile_path() const;

  // True once the launcher's window is up (the first widget map arrived).
  bool started() const { return window_ != 0; }
  // The launcher's process id (-1 before it started).
  pid_t pid() const { return launcher_pid_; }

  // The latest widget map, if one was written.
  std::optional<WidgetMap> widget_map() const;
  // Polls `predicate` every 20 ms until it holds (true) or the time is up.
  bool wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 5s);
  // Waits until a widget map newer than `frame` holds `key`.
  std::optional<WidgetRect> wait_for_widget(std::string_view key, std::chrono::milliseconds timeout = 5s);
  // Waits until a widget map holds a key that starts with `prefix`; the
  // first such key.
  std::optional<std::string> wait_for_key_prefix(std::string_view prefix, std::chrono::milliseconds timeout = 5s);
  // Waits until no frame has been drawn for `quiet`; false when frames kept
  // coming until `limit`.
  bool wait_until_still(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = 5s);

  // Clicks the centre of the widget recorded under `key` (waiting for it);
  // false when it did not appear in time.
  bool click(std::string_view key);
  // Clicks `key` once it has stayed put for 150 ms (what is above it may
  // still be growing, a console filling up); false when it did not settle
  // within 10 s.
  bool click_settled(std::string_view key);
  void click_at(int x, int y);
  void move_pointer(int x, int y);
  // Presses and holds the first button where the pointer is; releases it.
  void press_pointer();
  void release_pointer();
  // Turns the mouse wheel where the pointer is by `notches` (down when
  // positive, up when negative).
  void wheel(int notches);
  // Resizes the window as a player dragging its corner would, and waits
  // until a frame of the new size was drawn; false when none came in time.
  bool resize(int width, int height);
  // Types text into the focused widget.
  void type_text(std::string_view text);
  // Presses a key or chord by its X name ("Return", "ctrl+a", "BackSpace").
  void press_key(std::string_view keys);

  // The text on the display's clipboard, read with xclip; none when no
  // program owns it or xclip fails.
  std::optional<std::string> clipboard_text();
  // Puts `text` on the display's clipboard with xclip (which keeps serving
  // it until another program takes the clipboard); false when xclip fails.
  bool set_clipboard_text(std::string_view text);

  // The window's pixels now.
  WindowImage screenshot();
  // The window's pixels with the widget map of the frame they show: the
  // same widgets were recorded before and after the pixels were read, so
  // nothing moved in between (a console line arriving grows its box). None
  // when the window kept changing for `timeout`.
  std::optional<std::pair<WindowImage, WidgetMap>> still_screenshot(std::chrono::milliseconds timeout = 5s);
  // Writes the window's pixels as a PNG file.
  void save_screenshot(const std::filesystem::path& path);
  // Saves a screenshot as `name` in the folder TOVRIK_SCREENSHOT_DIR names,
  // when it is set (how the pictures of the window are taken for a look).
  void save_screenshot_if_asked(const std::string& name);

  // Asks the window to close as its close box would.
  void close();
  // Sends `signal` to the launcher, letting go of the display first (it goes
  // away with the launcher); false when the launcher is not there.
  bool send_signal(int signal);
  // Waits for the launcher to end; its exit status.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = 10s);

  // The launcher's standard output and error (xvfb-run adds nothing).
  LineLog& out() { return process_->out(); }
  LineLog& err() { return process_->err(); }

 private:
  bool start_once(const LauncherWindowOptions& options);
  int xdotool(std::vector<std::string> args);
  void open_display();

  std::filesystem::path root_;
  std::unique_ptr<ServerProcess> process_;
  std::string display_;
  std::string xauthority_;
  pid_t launcher_pid_ = -1;
  struct X11;
  std::unique_ptr<X11> x11_;
  unsigned long window_ = 0;
  std::optional<ExitStatus> exit_;
};

}  // namespace tovrik::testing
