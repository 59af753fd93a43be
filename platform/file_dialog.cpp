#include "platform/file_dialog.h"

#include <signal.h>

#include "platform/process.h"
#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik::platform {

namespace {

// Longest answer taken as a path: 4096 characters of at most four bytes.
constexpr std::size_t kMaxAnswerBytes = 4 * 4096;

// "*.*" matches every file where the patterns come from; here it is "*".
std::string every_file_pattern(std::string_view pattern) {
  return pattern == "*.*" ? std::string("*") : std::string(pattern);
}

// GTK's patterns tell letter case apart; the desktop the patterns come from
// does not, so each ASCII letter becomes a class of both cases ("*.[eE][xX][eE]").
std::string case_blind_glob(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> zenity_argv(std::string_view title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + std::string(title)};
  for (const FileFilter& f : filters) {
    argv.push_back("--file-filter=" + f.name + " | " + case_blind_glob(every_file_pattern(f.pattern)));
  }
  return argv;
}

std::vector<std::string> kdialog_argv(std::string_view title, const std::vector<FileFilter>& filters) {
  std::string filter_list;  // "pattern|name" lines
  for (const FileFilter& f : filters) {
    if (!filter_list.empty()) filter_list += '\n';
    filter_list += every_file_pattern(f.pattern) + "|" + f.name;
  }
  return {"kdialog", "--title", std::string(title), "--getopenfilename", ".", filter_list};
}

// Runs one chooser and reads its answer. NoChooser when the program could
// not be started at all, so the next chooser may be tried.
DialogOutcome run_chooser(const std::vector<std::string>& argv, const std::function<bool()>& cancelled) {
  SpawnOptions options;
  options.argv = argv;
  options.pipe_stdout = true;
  // Its own group, so that ending the dialog ends what it started; and when
  // this process goes without a word, the dialog goes too.
  options.new_process_group = true;
  options.parent_death_signal = SIGTERM;
  auto child = spawn_process(options);
  if (!child.ok()) return {DialogOutcome::Kind::NoChooser, {}};

  CollectedOutput got = collect_output(*child, kMaxAnswerBytes + 1, std::nullopt, cancelled);
  std::string& answer = got.out;
  if (got.end != CollectedOutput::End::Exited || !got.status.success() || got.out_too_long) return {};
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (answer.empty() || answer.size() > kMaxAnswerBytes) return {};
  return {DialogOutcome::Kind::Chosen, text::decode_lossy(answer)};
}

}  // namespace

DialogOutcome run_open_file_dialog(std::string_view title, const std::vector<FileFilter>& filters,
                                   const std::function<bool()>& cancelled) {
  DialogOutcome outcome = run_chooser(zenity_argv(title, filters), cancelled);
  if (outcome.kind != DialogOutcome::Kind::NoChooser) return outcome;
  return run_chooser(kdialog_argv(title, filters), cancelled);
}

std::optional<std::string> choose_file_to_open(std::string_view title,
                                               const std::vector<FileFilter>& filters) {
  DialogOutcome outcome = run_open_file_dialog(title, filters);
  if (outcome.kind != DialogOutcome::Kind::Chosen) return std::nullopt;
  return std::move(outcome.path);
}

Result<std::unique_ptr<OpenFileDialog>> OpenFileDialog::start(std::string title, std::vector<FileFilter> filters) {
  std::unique_ptr<OpenFileDialog> dialog(new OpenFileDialog());
  auto thread = start_thread("tovrik-dialog", [shared = dialog->shared_, title = std::move(title),
                                               filters = std::move(filters)] {
    DialogOutcome outcome = run_open_file_dialog(title, filters, [&] { return shared->cancel.load(); });
    std::lock_guard lock(shared->mutex);
    shared->outcome = std::move(outcome);
  });
  if (!thread) return std::move(thread).error();
  dialog->thread_ = std::move(*thread);
  return dialog;
}

OpenFileDialog::~OpenFileDialog() {
  shared_->cancel = true;
  if (thread_.joinable()) thread_.join();
}

std::optional<DialogOutcome> OpenFileDialog::outcome() {
  std::lock_guard lock(shared_->mutex);
  return shared_->outcome;
}

}  // namespace tovrik::platform
