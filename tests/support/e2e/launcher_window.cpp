/*
 * Runs the launcher on a virtual X display of its own and lets a test drive and watch it from
 * outside. The constructor fills a temporary home, starts the launcher through xvfb-run and finds
 * its window. Input goes in through xdotool and the clipboard through xclip; widget places come
 * back from a map file named to the launcher in its environment, and pixels over an Xlib
 * connection. close and send_signal drop that connection, so screenshots are empty after either.
 */
#include "tests/support/e2e/launcher_window.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "launcher/capture/png_encode.h"
#include "platform/process.h"
#include "tests/support/unit/paths.h"

// Last: Xlib's macros (Status, Bool, None) would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives none instead of an error, since both callers poll for files
// that appear some time after the start.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line reads like "frame 12 1280 720": frame number, width, height. Each further line is
// a key, a tab and four numbers, x0 y0 x1 y1. A bad first line rejects the whole map, while a bad
// widget line is just left out.
std::optional<WidgetMap> parse_widget_map(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  WidgetMap map;
  std::istringstream head(line);
  std::string word;
  if (!(head >> word >> map.frame >> map.width >> map.height) || word != "frame") return std::nullopt;
  while (std::getline(in, line)) {
    // Splitting at the last tab lets a key hold spaces and even tabs of its own.
    auto tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    WidgetRect rect;
    std::istringstream numbers(line.substr(tab + 1));
    if (!(numbers >> rect.x0 >> rect.y0 >> rect.x1 >> rect.y1)) continue;
    map.widgets.emplace_back(line.substr(0, tab), rect);
  }
  return map;
}

}  // namespace

// Owns the connection to the display, so resetting the pointer to it is all it takes to
// disconnect. The display stays null when opening failed.
struct LauncherWindow::X11 {
  Display* display = nullptr;
  ~X11() {
    if (display) XCloseDisplay(display);
  }
};

std::string launcher_binary() { return TOVRIK_LAUNCHER_BIN; }

fs::path place_launcher_copy(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path copy = folder / "tovrik-online-launcher";
  std::error_code ec;
  // A hard link works only within one file system; where it fails, the file is copied. Neither is
  // a symbolic link, so the program's resolved path stays inside `folder`, next to whatever a test
  // puts there.
  fs::create_hard_link(launcher_binary(), copy, ec);
  if (ec) fs::copy_file(launcher_binary(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

std::optional<WidgetRect> WidgetMap::find(std::string_view key) const {
  for (const auto& [name, rect] : widgets) {
    if (name == key) return rect;
  }
  return std::nullopt;
}

// Gives the whole key, not the prefix, and the first one in the map's order if several match.
std::optional<std::string> WidgetMap::find_prefix(std::string_view prefix) const {
  for (const auto& [name, rect] : widgets) {
    if (name.rfind(prefix, 0) == 0) return name;
  }
  return std::nullopt;
}

std::string describe(const WidgetMap& map) {
  std::string out;
  for (const auto& [key, rect] : map.widgets) {
    out += "\n  " + key + "  " + std::to_string(rect.x0) + "," + std::to_string(rect.y0) + " " +
           std::to_string(rect.x1) + "," + std::to_string(rect.y1);
  }
  return out;
}

std::string describe(const std::optional<WidgetMap>& map) { return map ? describe(*map) : "\n  (no widget map)"; }

// The point must lie inside the image, as nothing here checks it. Pixels are four bytes each, row
// by row: in an image 100 wide, (3, 2) starts at byte (2 * 100 + 3) * 4 = 812. The result is
// 0xRRGGBB, without the alpha byte.
std::uint32_t WindowImage::rgb_at(int x, int y) const {
  const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
  return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[2]);
}

LauncherWindow::LauncherWindow(LauncherWindowOptions options) : root_(make_temp_dir("tovrik-launcher")) {
  for (const auto& dir : {home(), config_home(), data_home(), work_dir()}) fs::create_directories(dir);
  // The files have to be in place before the launcher starts. `files` are written after the
  // profile, so an entry with the profile's path replaces it.
  if (options.profile_json) write_file(profile_path(), *options.profile_json);
  for (const auto& [path, bytes] : options.files) write_file(root_ / path, bytes);
  // Two tests may pick the same free display at once; the loser's
  // xvfb-run fails at start and is simply tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start_once(options)) break;
    // The pauses are 100, 250, 400, 550 and 700 ms, so two tests that collided have time to drift
    // apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 150 * attempt));
  }
  if (!process_ || launcher_pid_ < 0) throw std::runtime_error("the launcher's virtual display did not start");
  if (options.wait_for_window) {
    // The window can exist before its first frame has been recorded, so both are waited for; until
    // then no widget could be looked up.
    bool up = wait_for([&] {
      if (window_ == 0) open_display();
      return window_ != 0 && widget_map().has_value();
    }, 30s);
    if (!up) throw std::runtime_error("the launcher window did not appear");
  }
}

// Makes one attempt: env sets the variables, xvfb-run brings up a display, and a shell on it
// reports display, access file and process id in `info` before it turns into the launcher. True
// once that report is read, which may be before any window exists.
bool LauncherWindow::start_once(const LauncherWindowOptions& options) {
  fs::path info = root_ / "xinfo";
  // A report left by an earlier attempt would otherwise be taken for this one's.
  fs::remove(info);
  // These are arguments of env: each -u removes a variable inherited from the caller, and the
  // assignments move the launcher's folders under root_. env needs its options ahead of the first
  // assignment.
  std::vector<std::string> args = {
      "-u", "APPDATA", "-u", "DISPLAY", "-u", "XAUTHORITY",
      "HOME=" + home().string(),
      "XDG_CONFIG_HOME=" + config_home().string(),
      "XDG_DATA_HOME=" + data_home().string(),
      "TOVRIK_LAUNCHER_WIDGET_MAP=" + (root_ / "widget-map").string(),
      "LSAN_OPTIONS=suppressions=" + (source_dir() / "tests/support/e2e/lsan-launcher.supp").string() +
          ":print_suppressions=0",
  };
  // The preloaded library comes before the sanitizer runtime, which is
  // fine for it; the shader cache stays off so nothing lands under HOME.
  const char* asan = std::getenv("ASAN_OPTIONS");
  args.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0");
  args.push_back("MESA_SHADER_CACHE_DISABLE=true");
  // Added after the settings above, so a test can override any of them: env lets the later
  // assignment win.
  for (const auto& [name, value] : options.env) args.push_back(name + "=" + value);
  // Writing to a .tmp file and renaming it keeps the reader from seeing half a report. exec keeps
  // the process id, so the shell's $$ is the launcher's own afterwards. LD_PRELOAD is set on the
  // exec alone, which leaves xvfb-run and the X server without it.
  std::string script = "printf '%s %s %s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$$\" > '" + info.string() +
                       ".tmp' && mv '" + info.string() + ".tmp' '" + info.string() + "' && LD_PRELOAD='" +
                       TOVRIK_KEEP_LOADED_LIB + "' exec \"$0\" \"$@\"";
  // -a makes xvfb-run look for a free display number. The depth of 24 bits matters to
  // screenshot(), whose shifts expect eight bits per colour.
  for (std::string part : {"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "/bin/sh", "-c"}) args.push_back(part);
  args.push_back(script);
  // After its script, sh -c takes the next word as $0 and the rest as $@, so the program has to
  // come before its arguments.
  args.push_back(options.program.empty() ? launcher_binary() : options.program);
  for (std::string arg : options.args) {
    // Replaces each {root} in the argument, so a test can name paths in a folder that does not
    // exist until the window is constructed. The 6 is the length of "{root}".
    for (auto at = arg.find("{root}"); at != std::string::npos; at = arg.find("{root}", at)) {
      arg.replace(at, 6, root_.string());
    }
    args.push_back(std::move(arg));
  }

  process_.reset();
  ServerProcessOptions spawn;
  spawn.binary = "/usr/bin/env";
  spawn.args = std::move(args);
  spawn.working_dir = work_dir();
  spawn.stdin_mode = StdinMode::Null;
  process_ = std::make_unique<ServerProcess>(std::move(spawn));

  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = read_whole(info)) {
      std::istringstream in(*text);
      in >> display_ >> xauthority_ >> launcher_pid_;
      if (!display_.empty() && launcher_pid_ > 0) return true;
    }
    // An exit before the report means the start failed, so the attempt ends here without waiting
    // out the 20 seconds.
    if (!process_->running()) {
      exit_ = process_->wait_exit(1s);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void LauncherWindow::open_display() {
  // Xlib looks up the display's access file through this process's XAUTHORITY, so it must be set
  // before XOpenDisplay. A failed connection is not kept, and the constructor's next poll tries
  // again.
  if (!x11_) {
    ::setenv("XAUTHORITY", xauthority_.c_str(), 1);
    auto x11 = std::make_unique<X11>();
    x11->display = XOpenDisplay(display_.c_str());
    if (!x11->display) return;
    x11_ = std::move(x11);
  }
  if (window_ != 0) return;
  Window root = DefaultRootWindow(x11_->display);
  Window parent_out, root_out;
  Window* children = nullptr;
  unsigned count = 0;
  // xvfb-run starts no window manager, so the launcher's window is a direct child of the root. A
  // manager that wraps windows in frames would hide it from this search.
  if (!XQueryTree(x11_->display, root, &root_out, &parent_out, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(x11_->display, children[i], &name) && name) {
      // The name is compared before XFree releases it. With no match window_ stays 0, and the next
      // call searches again over the same connection.
      bool ours = std::string(name) == "Tovrik Online";
      XFree(name);
      if (ours) {
        window_ = children[i];
        break;
      }
    }
  }
  if (children) XFree(children);
}

LauncherWindow::~LauncherWindow() {
  if (process_ && !exit_) {
    // The launcher is first asked to close and given ten seconds. Only then is it killed, by its
    // own process id and not that of xvfb-run, which can then still take down the display.
    if (window_ != 0 && process_->running()) close();
    x11_.reset();
    if (!wait_exit(10s) && launcher_pid_ > 0) {
      ::kill(launcher_pid_, SIGKILL);
      wait_exit(10s);
    }
  }
  x11_.reset();
  process_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path LauncherWindow::profile_path() const {
  return config_home() / "tovrik-online" / "tovrik_online_profile.json";
}

std::optional<WidgetMap> LauncherWindow::widget_map() const {
  auto text = read_whole(root_ / "widget-map");
  if (!text) return std::nullopt;
  return parse_widget_map(*text);
}

// The predicate runs at least once, even with a zero time-out, and is asked about every 20 ms. The
// deadline is checked between calls only, so a slow predicate can overrun it.
bool LauncherWindow::wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<WidgetRect> LauncherWindow::wait_for_widget(std::string_view key, std::chrono::milliseconds timeout) {
  std::optional<WidgetRect> rect;
  wait_for([&] {
    auto map = widget_map();
    if (map) rect = map->find(key);
    return rect.has_value();
  }, timeout);
  return rect;
}

std::optional<std::string> LauncherWindow::wait_for_key_prefix(std::string_view prefix,
                                                               std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  wait_for([&] {
    auto map = widget_map();
    if (map) found = map->find_prefix(prefix);
    return found.has_value();
  }, timeout);
  return found;
}

// True once no new frame has been recorded for `quiet`; `limit` bounds the whole wait. With a
// quiet time of 300 ms and a new frame seen at 200 ms, the earliest success is at 500 ms. A
// missing map reads as frame 0.
bool LauncherWindow::wait_until_still(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  auto frame_now = [&] {
    auto map = widget_map();
    return map ? map->frame : 0;
  };
  unsigned long last = frame_now();
  auto since = std::chrono::steady_clock::now();
  return wait_for([&] {
    const unsigned long now = frame_now();
    const auto t = std::chrono::steady_clock::now();
    if (now != last) {
      last = now;
      since = t;
      return false;
    }
    return t - since >= quiet;
  }, limit);
}

// Waits for xdotool to finish, so inputs arrive in the order of the calls. Gives -1 if it could
// not be started or left no exit code.
int LauncherWindow::xdotool(std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.argv = {"/usr/bin/env", "DISPLAY=" + display_, "XAUTHORITY=" + xauthority_, "xdotool"};
  for (auto& arg : args) options.argv.push_back(std::move(arg));
  auto child = platform::spawn_process(options);
  if (!child) return -1;
  auto status = child->wait();
  return status.code.value_or(-1);
}

bool LauncherWindow::click(std::string_view key) {
  auto rect = wait_for_widget(key);
  if (!rect) return false;
  click_at(rect->centre_x(), rect->centre_y());
  return true;
}

// Unlike click, which goes for the first place it reads, this waits until the widget has kept the
// same rectangle for 150 ms. Moving or vanishing starts the count again; ten seconds without such
// a pause give false and no click.
bool LauncherWindow::click_settled(std::string_view key) {
  std::optional<WidgetRect> seen;
  auto since = std::chrono::steady_clock::now();
  const bool settled = wait_for([&] {
    auto map = widget_map();
    auto now = map ? map->find(key) : std::nullopt;
    const auto t = std::chrono::steady_clock::now();
    if (!now || now != seen) {
      seen = now;
      since = t;
      return false;
    }
    return t - since >= 150ms;
  }, 10s);
  if (!settled) return false;
  click_at(seen->centre_x(), seen->centre_y());
  return true;
}

void LauncherWindow::move_pointer(int x, int y) {
  // The coordinates count from the window's corner, not the screen's.
  xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
}

bool LauncherWindow::resize(int width, int height) {
  xdotool({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
  // Success means the launcher has recorded a frame in the new size, not merely that the request
  // was sent.
  return wait_for([&] {
    auto map = widget_map();
    return map && map->width == width && map->height == height;
  }, 10s);
}

// With press and release apart, a test can drag: press, move_pointer, release.
void LauncherWindow::press_pointer() { xdotool({"mousedown", "1"}); }
void LauncherWindow::release_pointer() { xdotool({"mouseup", "1"}); }
void LauncherWindow::wheel(int notches) {
  if (notches == 0) return;
  // X reports the wheel as buttons, 4 for up and 5 for down, so positive notches scroll down: -3
  // clicks button 4 three times.
  xdotool({"click", "--repeat", std::to_string(std::abs(notches)), "--delay", "30", notches > 0 ? "5" : "4"});
}

void LauncherWindow::click_at(int x, int y) {
  move_pointer(x, y);
  // The launcher draws on input; let it see the pointer over the widget
  // before the press, as a hand would.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  xdotool({"click", "1"});
}

void LauncherWindow::type_text(std::string_view text) {
  xdotool({"type", "--delay", "15", "--", std::string(text)});  // text may begin with "-"
}

// The key is held for about 50 ms: the toolkit reads key states once per
// frame, so a press and release between two frames would be lost.
void LauncherWindow::press_key(std::string_view keys) { xdotool({"key", "--delay", "100", std::string(keys)}); }

bool LauncherWindow::set_clipboard_text(std::string_view text) {
  platform::SpawnOptions options;
  options.argv = {"/usr/bin/env", "DISPLAY=" + display_, "XAUTHORITY=" + xauthority_, "xclip", "-selection",
                  "clipboard", "-i"};
  options.pipe_stdin = true;
  // If xclip ends early, writing to its pipe would raise SIGPIPE and end the test program;
  // ignored, it comes back as a failed write.
  platform::ignore_sigpipe();
  auto child = platform::spawn_process(options);
  if (!child) return false;
  const bool written = platform::write_all_for(child->stdin_pipe, text, 5s).ok();
  // Closing the pipe tells xclip that the text is complete; while it stayed open, xclip would go
  // on reading and the wait below would run out.
  child->stdin_pipe.reset();
  // xclip reads its input, then serves it from a process of its own and returns.
  auto status = child->wait_for(5s);
  if (!status) {
    child->kill_and_reap();
    return false;
  }
  return written && status->success();
}

std::optional<std::string> LauncherWindow::clipboard_text() {
  platform::SpawnOptions options;
  options.argv = {"/usr/bin/env", "DISPLAY=" + display_, "XAUTHORITY=" + xauthority_, "xclip", "-selection",
                  "clipboard", "-o"};
  options.pipe_stdout = true;
  auto child = platform::spawn_process(options);
  if (!child) return std::nullopt;
  std::string text;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    // The five seconds cover the whole read, so each poll gets only what is left of them.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{child->stdout_pipe.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, int(left.count())) <= 0) break;
    ssize_t n = ::read(child->stdout_pipe.get(), buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, std::size_t(n));
  }
  // Closed before the wait, so that an xclip still writing fails instead of blocking on a full
  // pipe. Text read from an xclip that fails or hangs is thrown away.
  child->stdout_pipe.reset();
  auto status = child->wait_for(1s);
  if (!status) {
    child->kill_and_reap();
    return std::nullopt;
  }
  if (!status->success()) return std::nullopt;
  return text;
}

WindowImage LauncherWindow::screenshot() {
  WindowImage image;
  if (!x11_ || window_ == 0) return image;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x11_->display, window_, &attributes)) return image;
  XImage* pixels = XGetImage(x11_->display, window_, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                             AllPlanes, ZPixmap);
  if (!pixels) return image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
  std::size_t at = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      unsigned long pixel = XGetPixel(pixels, x, y);
      // The masks pick out one colour each and the shifts bring it down to a byte: 0x336699
      // becomes 0x33, 0x66, 0x99. Alpha is set to 255, fully opaque.
      image.rgba[at++] = std::uint8_t((pixel & pixels->red_mask) >> 16);
      image.rgba[at++] = std::uint8_t((pixel & pixels->green_mask) >> 8);
      image.rgba[at++] = std::uint8_t(pixel & pixels->blue_mask);
      image.rgba[at++] = 255;
    }
  }
  XDestroyImage(pixels);
  return image;
}

std::optional<std::pair<WindowImage, WidgetMap>> LauncherWindow::still_screenshot(std::chrono::milliseconds timeout) {
  // Frame numbers are not compared, so a redraw that leaves all widgets in place still counts as
  // still.
  auto same_widgets = [](const WidgetMap& a, const WidgetMap& b) {
    return a.width == b.width && a.height == b.height && a.widgets == b.widgets;
  };
  std::optional<std::pair<WindowImage, WidgetMap>> view;
  wait_for([&] {
    auto before = widget_map();
    if (!before) return false;
    // A frame recorded is on screen a moment later, once it was swapped in.
    std::this_thread::sleep_for(50ms);
    // The picture is taken between two readings of the map. If the widgets are the same in both,
    // picture and map belong together; otherwise the next round starts over.
    WindowImage image = screenshot();
    auto after = widget_map();
    if (!after || !same_widgets(*before, *after)) return false;
    view.emplace(std::move(image), std::move(*after));
    return true;
  }, timeout);
  return view;
}

void LauncherWindow::save_screenshot(const fs::path& path) {
  WindowImage image = screenshot();
  auto png = launcher::encode_png_rgba(std::uint32_t(image.width), std::uint32_t(image.height), image.rgba);
  if (!png) throw std::runtime_error("screenshot: " + png.error().display());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

void LauncherWindow::save_screenshot_if_asked(const std::string& name) {
  // Does nothing unless the variable is set. The folder it names must exist, since opening the
  // output file does not create it.
  if (const char* dir = std::getenv("TOVRIK_SCREENSHOT_DIR")) save_screenshot(fs::path(dir) / name);
}

// Sends the message a window manager sends for its close button, so the launcher can shut down by
// itself. It does not wait for that; wait_exit does.
void LauncherWindow::close() {
  if (!x11_ || window_ == 0) return;
  Display* display = x11_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // With format 32, Xlib takes the data as longs, whatever their size on the machine.
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window_, False, NoEventMask, &event);
  XFlush(display);
  // The display goes away with the launcher: let go of it first.
  x11_.reset();
  window_ = 0;
}

bool LauncherWindow::send_signal(int signal) {
  if (launcher_pid_ <= 0) return false;
  // The connection is dropped whatever the signal does, so even if the launcher lives on,
  // screenshot and close have no window to work with.
  x11_.reset();
  window_ = 0;
  return ::kill(launcher_pid_, signal) == 0;
}

std::optional<ExitStatus> LauncherWindow::wait_exit(std::chrono::milliseconds timeout) {
  // The first exit status is kept and given again on later calls. A time-out stores nothing, so
  // waiting can be repeated.
  if (exit_) return exit_;
  if (!process_) return std::nullopt;
  exit_ = process_->wait_exit(timeout);
  return exit_;
}

}  // namespace tovrik::testing
