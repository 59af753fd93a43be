/*
 * Measures a real launcher process on a virtual X display: the time from its spawn to its first
 * widget map, and the CPU it uses over a span. A VirtualDisplay has to outlive the launcher
 * started on it, since its destructor stops Xvfb. The launcher signals its first frame through a
 * file, which inotify reports, and CPU figures are differences between two readings of running
 * totals.
 */
#include "bench/launcher/window_probe.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/load/proc_stats.h"

namespace tovrik::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Asks politely first; a child still running after 5 s is killed, so the call does not wait on it
// forever.
void stop_child(platform::Child& child) {
  child.signal(SIGTERM);
  if (!child.wait_for(std::chrono::seconds(5))) child.kill_and_reap();
}

// The text a pipe delivers up to its first newline, within `timeout`.
std::optional<std::string> read_line_for(int fd, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a slow trickle of bytes cannot extend the wait.
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check of the time left ends the
    // loop.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char ch = 0;
    // One byte per read leaves whatever follows the newline in the pipe. End of file or an error
    // gives no line, even when part of one has arrived.
    const ssize_t n = ::read(fd, &ch, 1);
    if (n <= 0) return std::nullopt;
    if (ch == '\n') return line;
    line += ch;
  }
}

// CPU seconds of the process's threads named "llvmpipe-N" (/proc/<pid>/task).
double rasteriser_cpu_seconds(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("llvmpipe", 0) != 0) continue;
    const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (auto seconds = thread_cpu_seconds(pid, tid)) total += *seconds;
  }
  return total;
}

}  // namespace

Result<VirtualDisplay> VirtualDisplay::start() {
  platform::SpawnOptions options;
  // With -displayfd Xvfb picks a free display itself and writes its number to descriptor 1 once it
  // is ready, so the line read below serves as both name and ready signal.
  options.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
  options.pipe_stdout = true;
  auto child = platform::spawn_process(options);
  if (!child) return std::move(child).error().context("starting Xvfb");
  auto number = read_line_for(child->stdout_pipe.get(), std::chrono::seconds(20));
  child->stdout_pipe.reset();
  if (!number || number->empty()) {
    stop_child(*child);
    return Error("Xvfb named no display");
  }
  VirtualDisplay display;
  display.server_ = std::move(*child);
  display.name_ = ":" + *number;
  return display;
}

VirtualDisplay::~VirtualDisplay() { stop_child(server_); }

Result<std::chrono::duration<double, std::milli>> time_to_first_frame(const VirtualDisplay& display,
                                                                      const std::string& launcher,
                                                                      const fs::path& home) {
  for (const char* dir : {"home", "config", "data", "work"}) fs::create_directories(home / dir);
  const fs::path map = home / "widget-map";
  // A map left from an earlier run must not stand in for this run's first frame.
  fs::remove(map);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0) return Error(std::string("inotify: ") + std::strerror(errno));
  // The watch is on the directory, as the map does not exist yet, and is set before the spawn so
  // that an early frame cannot slip by. It reports files renamed into place; a map written
  // directly would go unnoticed.
  if (::inotify_add_watch(watch, home.c_str(), IN_MOVED_TO) < 0) {
    ::close(watch);
    return Error(std::string("inotify watch: ") + std::strerror(errno));
  }

  platform::SpawnOptions options;
  // The private directories keep the user's own settings out of the run, and Mesa's shader cache
  // is off so that an earlier start cannot speed up this one. env replaces itself with the
  // launcher, so the child's pid is the launcher's.
  options.argv = {"/usr/bin/env", "-u", "APPDATA", "-u", "XAUTHORITY",
                  "HOME=" + (home / "home").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                  "XDG_DATA_HOME=" + (home / "data").string(), "TOVRIK_LAUNCHER_WIDGET_MAP=" + map.string(),
                  "DISPLAY=" + display.name(), "MESA_SHADER_CACHE_DISABLE=true", launcher};
  options.working_dir = (home / "work").string();
  // Taken before the spawn, so creating the process counts towards the result.
  const auto started = Clock::now();
  auto child = platform::spawn_process(options);
  if (!child) {
    ::close(watch);
    return std::move(child).error().context("starting the launcher");
  }

  std::optional<Clock::time_point> first_frame;
  bool ended = false;
  const auto deadline = started + std::chrono::seconds(20);
  alignas(inotify_event) char buffer[4096];
  while (!first_frame && Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    // An event ends the poll at once; the 100 ms only sets how often an early exit is looked for.
    if (::poll(&p, 1, 100) <= 0) {
      if (child->try_reap()) {  // ended before drawing
        ended = true;
        break;
      }
      continue;
    }
    const auto woke = Clock::now();
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::strcmp(event->name, "widget-map") == 0) first_frame = woke;
      // Records vary in length: the kernel pads the name, so "widget-map" with its terminator
      // takes 16 bytes after the 16-byte header and the next record starts 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // A child that ended early has already been reaped by try_reap.
  if (!ended) stop_child(*child);
  if (!first_frame) return Error("the launcher drew no frame within 20 s");
  return std::chrono::duration<double, std::milli>(*first_frame - started);
}

// A share of 1.0 is one core kept busy: 3 CPU seconds over 2 s of wall time give 1.5. The wall
// time is measured, since the sleep may overrun the span.
std::optional<CpuShare> cpu_share_over(pid_t pid, std::chrono::milliseconds span) {
  const auto before = process_cpu_seconds(pid);
  const double raster_before = rasteriser_cpu_seconds(pid);
  const auto from = Clock::now();
  std::this_thread::sleep_for(span);
  const auto after = process_cpu_seconds(pid);
  const double raster_after = rasteriser_cpu_seconds(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - from).count();
  if (!before || !after || wall <= 0) return std::nullopt;
  // A rasteriser thread that ends during the span is missing from the second sum, which can then
  // be the smaller one; the result is held at zero.
  return CpuShare{(*after - *before) / wall, std::max(raster_after - raster_before, 0.0) / wall};
}

}  // namespace tovrik::bench
