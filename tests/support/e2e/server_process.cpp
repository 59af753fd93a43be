/*
 * Starts a child process with its standard streams redirected and lets a test talk to it, read its
 * output and learn how it ended. Two reader threads split the output pipes into lines and put them
 * in two LineLogs, where the test's thread waits on a condition variable under a mutex. The exit
 * status is stored once the child is reaped, and later waits and signals depend on it. Destruction
 * goes in order: close the input, kill and reap a child still running, then join the readers.
 */
#include "tests/support/e2e/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tovrik::testing {
namespace {

// Runs on a reader thread until end of file or a read error. A line may span several reads, so the
// unfinished tail stays in `pending`: reads of "ab" and "c\nd" give the line "abc" and leave "d".
void read_lines(int fd, LineLog& log) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t pos;
    while ((pos = pending.find('\n')) != std::string::npos) {
      log.add(pending.substr(0, pos));
      pending.erase(0, pos + 1);
    }
  }
  // Output that ends without a newline still counts as a last line. It must be added before
  // finish(), since waiters give up once the log is finished and drained.
  if (!pending.empty()) log.add(std::move(pending));
  ::close(fd);
  log.finish();
}

ExitStatus from_wait_status(int status) {
  if (WIFEXITED(status)) return exited_with(WEXITSTATUS(status));
  // waitpid is called without WUNTRACED, so a status that is not an exit means death by a signal.
  return killed_by(WTERMSIG(status));
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.exited) return "exit code " + std::to_string(status.code);
  return "signal " + std::to_string(status.signal);
}

void LineLog::add(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

void LineLog::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string> LineLog::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return taken_ < lines_.size() || finished_; });
  // Checked before giving up, so lines still queued are handed out even after the stream has
  // ended.
  if (taken_ < lines_.size()) return lines_[taken_++];
  return std::nullopt;
}

std::optional<std::string> LineLog::wait_for(const std::function<bool(const std::string&)>& pred,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (taken_ < lines_.size()) {
      // Lines that fail `pred` are taken too: with a, b, c queued, waiting for b uses up a, and
      // next() then returns c. `pred` runs with the mutex held, so it must not call back into this
      // log.
      const std::string& line = lines_[taken_++];
      if (pred(line)) return line;
    }
    if (finished_) return std::nullopt;
    // The deadline is fixed on entry, so a stream of non-matching lines doesn't extend the wait. A
    // line that arrived just as time ran out is still examined.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && taken_ >= lines_.size())
      return std::nullopt;
  }
}

bool LineLog::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return finished_; });
}

std::vector<std::string> LineLog::all() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

int LineLog::count(const std::function<bool(const std::string&)>& pred) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), pred));
}

int LineLog::count_starting(std::string_view prefix) const {
  return count([prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

std::string server_binary() { return TOVRIK_SERVER_BIN; }

ServerProcess::ServerProcess(ServerProcessOptions options) {
  const std::string binary = options.binary.empty() ? server_binary() : options.binary;
  // The argument strings and the pointers to them are built before the fork, because the child may
  // not allocate memory. `argv` points into `argv_text`, which must not change afterwards.
  std::vector<std::string> argv_text;
  argv_text.push_back(binary);
  for (auto& a : options.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string cwd = options.working_dir.string();

  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if (options.stdin_mode == StdinMode::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Close-on-exec keeps the original pipe ends out of the executed program; the copies dup2 makes
  // on 0, 1 and 2 don't carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  int null_fd = -1;
  if (options.stdin_mode == StdinMode::Null) null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Child: only async-signal-safe calls until exec.
    switch (options.stdin_mode) {
      case StdinMode::Pipe: ::dup2(in_pipe[0], 0); break;
      case StdinMode::Null: ::dup2(null_fd, 0); break;
      case StdinMode::Closed: ::close(0); break;
    }
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Runs before execv, so a relative binary path is resolved against the new folder. A failed
    // chdir or execv shows up as exit code 127.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (options.stdin_mode == StdinMode::Pipe) {
    ::close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
  }
  // The parent drops its copies of the child's ends; while it held a write end, the readers would
  // never see end of file.
  if (null_fd >= 0) ::close(null_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  out_reader_ = std::thread(read_lines, out_pipe[0], std::ref(out_));
  err_reader_ = std::thread(read_lines, err_pipe[0], std::ref(err_));
}

ServerProcess::~ServerProcess() {
  close_stdin();
  if (running()) {
    kill();
    wait_exit(10s);
  }
  // The readers use `out_` and `err_`, so they must finish before those members are destroyed.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

bool ServerProcess::write_stdin(std::string_view bytes) {
  if (stdin_fd_ < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL does not apply to pipes: a dead child must not end the test.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    // Saved at once, because the signal calls below may change errno.
    int err = errno;
    if (n < 0 && err == EPIPE) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);  // drop the pending SIGPIPE
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n < 0) {
      if (err == EINTR) continue;
      return false;
    }
    // A pipe may accept only part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ServerProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<std::string> ServerProcess::wait_listening(std::chrono::milliseconds timeout) {
  static constexpr std::string_view kMarker = " listening on ";
  auto line = out_.wait_for(
      [](const std::string& l) { return l.rfind("[tovrik-server] v", 0) == 0 && l.find(kMarker) != std::string::npos; },
      timeout);
  if (!line) return std::nullopt;
  std::size_t start = line->find(kMarker) + kMarker.size();
  std::size_t end = line->find(' ', start);
  // If no space follows the address, `end` is npos and substr takes the rest of the line.
  return line->substr(start, end - start);
}

std::optional<std::uint16_t> ServerProcess::port_of(std::string_view address) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned port = 0;
  std::string_view digits = address.substr(colon + 1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so `port` can't overflow however long the text is: "65536" is
    // refused at its last digit.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

std::optional<ExitStatus> ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = from_wait_status(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

bool ServerProcess::running() { return !wait_exit(0ms).has_value(); }

void ServerProcess::signal(int signo) {
  // After reaping, the system may give the process id to another process, so nothing is sent.
  if (!status_) ::kill(pid_, signo);
}

void ServerProcess::kill() { signal(SIGKILL); }

std::string test_server_toml(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"bind_addr", "\"127.0.0.1:0\""},
      {"master_relays", "[]"},
      {"db_path", "\":memory:\""},
  };
  for (const auto& [key, value] : entries) {
    bool replaced = false;
    for (auto& base : all)
      if (base.first == key) {
        base.second = value;
        replaced = true;
      }
    // Added to the list being searched, so a key repeated in `entries` keeps its first position
    // and takes its last value.
    if (!replaced) all.emplace_back(key, value);
  }
  std::string out;
  for (const auto& [key, value] : all) out += key + " = " + value + "\n";
  return out;
}

}  // namespace tovrik::testing
