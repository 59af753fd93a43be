#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tovrik::platform {

namespace {

Error errno_error(std::string what, int err) {
  return Error(cat(what, ": ", std::strerror(err)), err);
}

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// One pipe for a child's standard stream: the parent's end and the child's.
struct StreamPipe {
  int parent = -1;
  int child = -1;
};

Result<StreamPipe> open_pipe(bool child_reads) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno_error("creating pipe", errno);
  StreamPipe p;
  if (child_reads) {
    p.child = fds[0];
    p.parent = fds[1];
  } else {
    p.parent = fds[0];
    p.child = fds[1];
  }
  return p;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (code) return cat("exit code ", *code);
  if (signal) return cat("signal ", *signal);
  return "unknown status";
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

// The program to execute: a path as it is, a bare name looked up on PATH now,
// in this process, so the child only has to call execve.
Result<std::string> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path_var = std::getenv("PATH");
  const std::string_view search = path_var != nullptr ? path_var : "/bin:/usr/bin";
  int last_err = ENOENT;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t colon = search.find(':', pos);
    const std::string_view folder =
        search.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    // An empty entry stands for the working folder.
    const std::string candidate = cat(folder.empty() ? std::string_view(".") : folder, "/", name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last_err = EACCES;
    }
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return errno_error("starting " + name, last_err);
}

// Everything the child needs between fork and exec, prepared beforehand:
// after fork only async-signal-safe calls are made.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;  // null: stay
  int streams[3] = {-1, -1, -1};      // what becomes fd 0, 1, 2 (-1: left as it is)
  bool new_process_group = false;
  int parent_death_signal = 0;
  pid_t parent = 0;
  int report_fd = -1;                 // the exec failure's errno goes here
};

[[noreturn]] void child_fail(const ChildPlan& plan, int err) {
  ssize_t ignored = ::write(plan.report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  if (plan.new_process_group && ::setpgid(0, 0) != 0) child_fail(plan, errno);
  if (plan.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan.parent_death_signal) != 0) child_fail(plan, errno);
    // The parent may have gone before the request was made: then no signal
    // would ever come, so the child must not start at all.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  // Copies above the standard numbers first, so no source is overwritten
  // before it is used; dup2's copies are not close-on-exec.
  int sources[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (plan.streams[i] < 0) continue;
    sources[i] = ::fcntl(plan.streams[i], F_DUPFD_CLOEXEC, 3);
    if (sources[i] < 0) child_fail(plan, errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (sources[i] >= 0 && ::dup2(sources[i], i) < 0) child_fail(plan, errno);
  }
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) child_fail(plan, errno);
  // Every signal at its default (an ignored SIGPIPE must not be inherited),
  // none blocked (the launcher blocks its stop signals in every thread).
  struct sigaction deflt{};
  deflt.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  child_fail(plan, errno);
}

}  // namespace

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv.front().empty()) return Error("no program to start");
  auto program = find_program(options.argv.front());
  if (!program) return std::move(program).error();

  StreamPipe pipes[3];
  const bool wanted[3] = {options.pipe_stdin, options.pipe_stdout, options.pipe_stderr};
  int null_fd = -1;
  int report[2] = {-1, -1};
  auto close_all = [&] {
    for (auto& p : pipes) {
      close_fd(p.parent);
      close_fd(p.child);
    }
    close_fd(null_fd);
    close_fd(report[0]);
    close_fd(report[1]);
  };
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    auto p = open_pipe(i == 0);
    if (!p) {
      close_all();
      return std::move(p).error().context("starting " + options.argv.front());
    }
    pipes[i] = *p;
  }
  ChildPlan plan;
  for (int i = 0; i < 3; ++i) {
    if (wanted[i]) {
      plan.streams[i] = pipes[i].child;
    } else if (!options.inherit_unpiped) {
      if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd < 0) {
        const int err = errno;
        close_all();
        return errno_error("starting " + options.argv.front() + ": opening /dev/null", err);
      }
      plan.streams[i] = null_fd;
    }
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    close_all();
    return errno_error("starting " + options.argv.front(), err);
  }

  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  plan.program = program->c_str();
  plan.argv = argv.data();
  plan.envp = environ;
  plan.working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  plan.new_process_group = options.new_process_group;
  plan.parent_death_signal = options.parent_death_signal.value_or(0);
  plan.parent = ::getpid();
  plan.report_fd = report[1];

  // No handler of this process may run in the child before exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  const int fork_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  for (auto& p : pipes) close_fd(p.child);
  close_fd(null_fd);
  close_fd(report[1]);
  if (pid < 0) {
    close_all();
    return errno_error("starting " + options.argv.front(), fork_err);
  }
  // The report pipe closes at exec: nothing in it means the program runs.
  int child_err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    wait_reap(pid);
    close_all();
    return errno_error("starting " + options.argv.front(), child_err);
  }

  ChildProcess child;
  child.pid = pid;
  child.stdin_fd = pipes[0].parent;
  child.stdout_fd = pipes[1].parent;
  child.stderr_fd = pipes[2].parent;
  // Writes to the child's input never block the caller (see write_all_for).
  if (child.stdin_fd >= 0) {
    int fl = fcntl(child.stdin_fd, F_GETFL);
    if (fl >= 0) fcntl(child.stdin_fd, F_SETFL, fl | O_NONBLOCK);
  }
  return child;
}

std::optional<ExitStatus> try_reap(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return status_from_wait(raw);
  if (r < 0 && errno == ECHILD) return ExitStatus{};  // already reaped elsewhere
  return std::nullopt;
}

ExitStatus wait_reap(pid_t pid) {
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return status_from_wait(raw);
  return ExitStatus{};
}

std::optional<ExitStatus> wait_reap_for(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = try_reap(pid)) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool has_ended(pid_t pid) {
  if (pid <= 0) return true;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno == ECHILD;  // already reaped elsewhere
  return info.si_pid == pid;
}

namespace {

constexpr int kCollectPollMs = 50;

// Reads what is ready on `fd` (one read); closes it at the end of the
// stream. Keeps at most `limit` bytes in `kept` (`over` set when more came),
// or nothing when `kept` is null.
void drain_once(int& fd, std::string* kept, std::size_t limit, bool& over) {
  char buf[16384];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    if (!kept) return;
    const std::size_t got = static_cast<std::size_t>(n);
    const std::size_t room = limit - std::min(limit, kept->size());
    kept->append(buf, std::min(room, got));
    if (got > room) over = true;
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  close_fd(fd);  // end of stream, or a read error: nothing more comes
}

void set_nonblocking(int fd) {
  if (fd < 0) return;
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

}  // namespace

CollectedOutput collect_output(ChildProcess& child, std::size_t max_out,
                               std::optional<std::chrono::milliseconds> limit,
                               const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  set_nonblocking(child.stdout_fd);
  set_nonblocking(child.stderr_fd);
  CollectedOutput result;
  bool ignored = false;
  auto drain_ready = [&] {
    pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 0);
    if (ready <= 0) return false;
    if (fds[0].revents) drain_once(child.stdout_fd, &result.out, max_out, result.out_too_long);
    if (fds[1].revents) drain_once(child.stderr_fd, nullptr, 0, ignored);
    return true;
  };

  for (;;) {
    if (has_ended(child.pid)) {
      // What it wrote before it ended is in the pipes: take it without
      // waiting for a descendant that may still hold them open.
      for (int rounds = 0; rounds < 4096 && drain_ready(); ++rounds) {
      }
      result.end = CollectedOutput::End::Exited;
      break;
    }
    if (cancelled && cancelled()) {
      result.end = CollectedOutput::End::Cancelled;
      break;
    }
    if (deadline && Clock::now() >= *deadline) {
      result.end = CollectedOutput::End::TimedOut;
      break;
    }
    pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
    if (child.stdout_fd < 0 && child.stderr_fd < 0) {
      ::poll(nullptr, 0, kCollectPollMs);  // both streams closed: wait for the exit alone
      continue;
    }
    const int ready = ::poll(fds, 2, kCollectPollMs);
    if (ready <= 0) continue;
    if (fds[0].revents) drain_once(child.stdout_fd, &result.out, max_out, result.out_too_long);
    if (fds[1].revents) drain_once(child.stderr_fd, nullptr, 0, ignored);
  }
  if (result.end != CollectedOutput::End::Exited) signal_process(child.pid, SIGKILL, /*group=*/true);
  result.status = wait_reap(child.pid);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
  return result;
}

void signal_process(pid_t pid, int signal, bool group) {
  if (pid <= 0) return;
  if (group) {
    ::kill(-pid, signal);
  } else {
    ::kill(pid, signal);
  }
}

Status write_all_for(int fd, std::string_view data, std::chrono::milliseconds timeout) {
  if (fd < 0) return Error("pipe is closed");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno_error("writing to pipe", errno);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error("writing to pipe: timed out");
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return errno_error("waiting for pipe", errno);
    if (r > 0 && (p.revents & (POLLERR | POLLHUP))) return Error("writing to pipe: reader is gone");
  }
  return {};
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Result<std::string> current_executable_path() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return errno_error("reading /proc/self/exe", errno);
  if (static_cast<std::size_t>(n) >= buf.size()) return Error("executable path too long");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace tovrik::platform
