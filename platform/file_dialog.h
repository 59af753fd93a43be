// The desktop's open-file dialog: asks the player to pick one existing file.
// The chooser is a program of its own; it runs either on the caller's thread
// (choose_file_to_open) or on a thread of its own (OpenFileDialog), so that a
// window keeps drawing while the dialog is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proto/error.h"

namespace tovrik::platform {

// One choice of the dialog's file-type list: a name and a pattern written
// as on the player's desktop of origin ("*.exe"; "*.*" stands for every file).
struct FileFilter {
  std::string name;
  std::string pattern;
};

// How a dialog ended.
struct DialogOutcome {
  enum class Kind : std::uint8_t {
    Chosen,     // `path` holds the chosen file
    Closed,     // cancelled, failed, ended, or an empty or too long answer
    NoChooser,  // neither chooser program could be started
  };
  Kind kind = Kind::Closed;
  std::string path;
};

// Shows the open-file dialog with `title` and `filters` (the first one
// preselected) and waits until it closes. Runs the first chooser program
// found on PATH (zenity, else kdialog) from an argument vector, without a
// shell. The answer is what the chooser wrote before it exited (a program it
// started that keeps the output open holds nothing up). A path that is not
// valid UTF-8 has its invalid bytes replaced, as the profile keeps text.
// Once `cancelled` says true (asked about every 50 ms) the chooser is ended
// with everything it started, and the outcome is Closed.
DialogOutcome run_open_file_dialog(std::string_view title, const std::vector<FileFilter>& filters,
                                   const std::function<bool()>& cancelled = {});

// run_open_file_dialog's chosen path; none for any other outcome.
std::optional<std::string> choose_file_to_open(std::string_view title,
                                               const std::vector<FileFilter>& filters);

// The dialog on a thread of its own. Dropping it ends a dialog still open and
// waits for the thread (at most about 50 ms plus the chooser's end).
class OpenFileDialog {
 public:
  // Starts the dialog; the error is the system's reason for refusing a thread.
  static Result<std::unique_ptr<OpenFileDialog>> start(std::string title, std::vector<FileFilter> filters);
  ~OpenFileDialog();
  OpenFileDialog(const OpenFileDialog&) = delete;
  OpenFileDialog& operator=(const OpenFileDialog&) = delete;

  // The outcome, once the dialog has closed (then the thread has finished).
  std::optional<DialogOutcome> outcome();

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<DialogOutcome> outcome;
    std::atomic<bool> cancel{false};
  };
  OpenFileDialog() = default;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace tovrik::platform
