#include "launcher/updater_action.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app.h"
#include "platform/process.h"

namespace tovrik::launcher {
namespace {

// The folder of the running launcher, or "." when it cannot be told.
std::filesystem::path launcher_folder() {
  auto exe = platform::current_executable_path();
  if (!exe) return ".";
  auto folder = std::filesystem::path(*exe).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Starts a program that outlives this call: nothing waits for it here, and
// a thread of its own reaps it when it ends.
Status start_detached(std::vector<std::string> argv, const std::string& working_dir) {
  platform::SpawnOptions options;
  options.argv = std::move(argv);
  options.working_dir = working_dir;
  options.new_process_group = true;
  auto child = platform::spawn_process(options);
  if (!child) return std::move(child).error();
  pid_t pid = child->pid;
  std::thread([pid] { platform::wait_reap(pid); }).detach();
  return {};
}

}  // namespace

void run_updater(LauncherApp& app) {
  std::filesystem::path folder = launcher_folder();
  std::filesystem::path script = folder / kUpdaterScriptName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(script, ec)) {
    // In a terminal window so that the script's prompts can be answered;
    // without one, through the shell on its own.
    auto started = start_detached({"x-terminal-emulator", "-e", "/bin/sh", script.string()}, folder.string());
    if (!started) started = start_detached({"/bin/sh", script.string()}, folder.string());
    if (started) {
      set_status(app, StatusKind::Info,
                 std::string("Started ") + kUpdaterScriptName + " \u2014 close the launcher if prompted.");
    } else {
      set_status(app, StatusKind::Error, "Failed to start updater: " + started.error().display());
    }
    return;
  }
  auto opened = start_detached({"xdg-open", kReleasePageUrl}, "");
  if (opened) {
    set_status(app, StatusKind::Info,
               std::string("Opened latest Releases page (") + kUpdaterScriptName + " not found next to launcher).");
  } else {
    set_status(app, StatusKind::Error, "Failed to open latest Releases page: " + opened.error().display());
  }
}

}  // namespace tovrik::launcher
