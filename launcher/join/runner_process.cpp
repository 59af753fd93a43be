/*
 * Cuts launch text into arguments, spawns the runner with them and later sheds the children that
 * have ended. start_runner reports each failure through launch_failure, so a path that cannot be
 * made absolute and a refused spawn read alike. StartedRunners owns the children until
 * reap_finished sees them end.
 */
#include "launcher/join/runner_process.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "proto/text.h"

namespace tovrik::launcher {

std::vector<std::string> split_launch_args(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t n = text::decode_one(text, i, cp);
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (cp == U'"') {
      // A quote may open or close in mid-word: a"b c"d gives the single argument ab cd.
      quoted = !quoted;
    } else if (!quoted && text::is_white_space(cp)) {
      // Empty pieces are skipped, so a run of spaces adds nothing and a bare pair of quotes cannot
      // pass an empty argument.
      if (!current.empty()) args.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

namespace {

// "Failed to launch {}" with the system's reason after it (a file that is
// no program, no permission, a missing file), as the player reads it.
Error launch_failure(Error cause, const std::string& runner_path) {
  const std::string reason = cause.code() ? std::strerror(*cause.code()) : cause.root();
  return std::move(cause).context(cat("Failed to launch ", runner_path, ": ", reason));
}

}  // namespace

Result<platform::Child> start_runner(const std::string& runner_path, const std::vector<std::string>& args,
                                     const std::string& runner_folder) {
  std::error_code ec;
  // Absolute first: the child's working folder changes before the program is found.
  const auto program = std::filesystem::absolute(runner_path, ec);
  if (ec) return launch_failure(Error(ec.message(), ec.value()), runner_path);
  const auto folder = std::filesystem::absolute(runner_folder, ec);
  if (ec) return launch_failure(Error(ec.message(), ec.value()), runner_path);

  platform::SpawnOptions options;
  options.argv.push_back(program.string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.working_dir = folder.string();
  options.inherit_unpiped = true;
  auto child = platform::spawn_process(options);
  if (!child) return launch_failure(std::move(child).error(), runner_path);
  return child;
}

void StartedRunners::reap_finished() {
  // A value from try_reap means the runner has ended; the others stay for the next call.
  std::erase_if(runners_, [](platform::Child& runner) { return runner.try_reap().has_value(); });
}

}  // namespace tovrik::launcher
