#include "platform/file_dialog.h"

#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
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

enum class ChooserOutcome { NotStarted, Closed };

// Runs one chooser and reads its answer. NotStarted when the program could
// not be started at all, so the next chooser may be tried.
ChooserOutcome run_chooser(const std::vector<std::string>& argv, std::optional<std::string>& chosen) {
  SpawnOptions options;
  options.argv = argv;
  options.pipe_stdout = true;
  auto child = spawn_process(options);
  if (!child.ok()) return ChooserOutcome::NotStarted;

  std::string answer;
  bool too_long = false;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(child->stdout_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (answer.size() + static_cast<std::size_t>(n) > kMaxAnswerBytes + 1) {
      too_long = true;  // keep draining so the chooser is never stuck on a full pipe
      continue;
    }
    answer.append(buf, static_cast<std::size_t>(n));
  }
  close_fd(child->stdout_fd);
  ExitStatus status = wait_reap(child->pid);

  if (!status.success() || too_long) return ChooserOutcome::Closed;
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (answer.empty() || answer.size() > kMaxAnswerBytes) return ChooserOutcome::Closed;
  chosen = text::decode_lossy(answer);
  return ChooserOutcome::Closed;
}

}  // namespace

std::optional<std::string> choose_file_to_open(std::string_view title,
                                               const std::vector<FileFilter>& filters) {
  std::optional<std::string> chosen;
  if (run_chooser(zenity_argv(title, filters), chosen) == ChooserOutcome::Closed) return chosen;
  run_chooser(kdialog_argv(title, filters), chosen);
  return chosen;
}

}  // namespace tovrik::platform
