#include "launcher/updates/updater_launch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/updates/release_check.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace tovrik::launcher {

namespace {

// The terminal programs tried, in order, each with the option after which
// it takes the command to run: the system's chosen one, those of the main
// desktops, then the plain X one.
struct Terminal {
  const char* program;
  const char* run;
};
constexpr Terminal kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"mate-terminal", "-x"},  {"xterm", "-e"},
};

// Starts a program in its own process group (a Ctrl+C or hang-up meant for
// the launcher does not reach it) without waiting for it; a background thread
// reaps it whenever it ends. The error is the system's error text.
Status start_detached(std::vector<std::string> argv, const std::string& working_dir) {
  platform::SpawnOptions options;
  options.argv = std::move(argv);
  options.working_dir = working_dir;
  options.new_process_group = true;
  auto child = platform::spawn_process(options);
  if (!child) {
    const int err = child.error().code().value_or(ENOENT);
    return Error(std::strerror(err), err);
  }
  // Without a thread for the reaping the child stays a zombie until the
  // launcher exits, which harms nothing else (a Child dropped here is left
  // to run).
  auto owned = std::make_shared<platform::Child>(std::move(*child));
  if (auto reaper = platform::start_thread("tovrik-reaper", [owned] { owned->wait(); })) reaper->detach();
  return {};
}

std::string terminal_names() {
  std::string names;
  for (const auto& terminal : kTerminals) names += (names.empty() ? "" : ", ") + std::string(terminal.program);
  return names;
}

// Runs `command` in the first terminal program there is.
Status start_in_terminal(const std::vector<std::string>& command, const std::string& working_dir) {
  std::optional<Error> other_failure;
  for (const auto& terminal : kTerminals) {
    std::vector<std::string> argv = {terminal.program, terminal.run};
    argv.insert(argv.end(), command.begin(), command.end());
    auto started = start_detached(std::move(argv), working_dir);
    if (started) return started;
    if (started.error().code() != ENOENT && !other_failure) other_failure = std::move(started).error();
  }
  if (other_failure) return std::move(*other_failure);
  return Error(cat("no terminal program found (tried ", terminal_names(), ")"));
}

}  // namespace

UpdaterOutcome launch_updater(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path script = std::filesystem::absolute(std::filesystem::path(folder) / kUpdaterScriptName, ec);
  if (!ec && platform::is_file(script)) {
    // Its prompts need a terminal: without one nothing runs.
    auto started = start_in_terminal({"/bin/sh", script.string()}, folder);
    if (!started) return {false, "Failed to start updater: " + started.error().display()};
    return {true, cat("Started ", kUpdaterScriptName, " \u2014 close the launcher if prompted.")};
  }

  auto opened = start_detached({"xdg-open", latest_release_page_url()}, {});
  if (!opened) return {false, "Failed to open latest Releases page: " + opened.error().display()};
  return {true, cat("Opened latest Releases page (", kUpdaterScriptName, " not found next to launcher).")};
}

}  // namespace tovrik::launcher
