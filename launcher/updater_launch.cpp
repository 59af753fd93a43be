#include "launcher/updater_launch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "launcher/release_check.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace tovrik::launcher {

namespace {

// Starts a program in its own process group (a Ctrl+C or hang-up meant for
// the launcher does not reach it) without waiting for it; a background thread
// reaps it whenever it ends. The error is the system's error text.
Result<pid_t> start_detached(std::vector<std::string> argv, const std::string& working_dir) {
  platform::SpawnOptions options;
  options.argv = std::move(argv);
  options.working_dir = working_dir;
  options.new_process_group = true;
  auto child = platform::spawn_process(options);
  if (!child) {
    const int err = child.error().code().value_or(ENOENT);
    return Error(std::strerror(err), err);
  }
  const pid_t pid = child->pid;
  // Without a thread for the reaping the child stays a zombie until the
  // launcher exits, which harms nothing else.
  if (auto reaper = platform::start_thread("tovrik-reaper", [pid] { platform::wait_reap(pid); })) reaper->detach();
  return pid;
}

}  // namespace

// launcher_folder() is defined once, with the join preparation.

UpdaterOutcome launch_updater(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path script = std::filesystem::absolute(std::filesystem::path(folder) / kUpdaterScriptName, ec);
  if (!ec && std::filesystem::is_regular_file(script, ec)) {
    auto started = start_detached({"x-terminal-emulator", "-e", "/bin/sh", script.string()}, folder);
    if (!started) started = start_detached({"/bin/sh", script.string()}, folder);
    if (!started) return {false, "Failed to start updater: " + started.error().display()};
    return {true, cat("Started ", kUpdaterScriptName, " \u2014 close the launcher if prompted.")};
  }

  auto opened = start_detached({"xdg-open", latest_release_page_url()}, {});
  if (!opened) return {false, "Failed to open latest Releases page: " + opened.error().display()};
  return {true, cat("Opened latest Releases page (", kUpdaterScriptName, " not found next to launcher).")};
}

}  // namespace tovrik::launcher
