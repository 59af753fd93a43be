// Starting the game's runner executable for a join, and collecting its exit
// later so no finished runner lingers as a zombie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The launch-argument text as separate arguments: white space separates,
// double quotes group (and are dropped), there is no escape character, and an
// unclosed quote runs to the end.
std::vector<std::string> split_launch_args(std::string_view text);

// Starts the runner from an argument vector (never through a shell) with the
// runner's folder as its working folder and the launcher's environment and
// standard streams; does not wait for it. The game outlives the launcher: a
// runner still running when its Child is dropped is left to run.
Result<platform::Child> start_runner(const std::string& runner_path, const std::vector<std::string>& args,
                                     const std::string& runner_folder);

// Runners the launcher started and has not yet seen end.
class StartedRunners {
 public:
  void add(platform::Child runner) { runners_.push_back(std::move(runner)); }
  // Reaps every runner that has ended, each by its own id, without waiting.
  void reap_finished();
  std::size_t running() const { return runners_.size(); }

 private:
  std::vector<platform::Child> runners_;
};

}  // namespace tovrik::launcher
