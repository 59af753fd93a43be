#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "proto/text.h"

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
  Fd parent;
  Fd child;
};

Result<StreamPipe> open_pipe(bool child_reads) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno_error("creating pipe", errno);
  StreamPipe p;
  p.child = Fd(fds[child_reads ? 0 : 1]);
  p.parent = Fd(fds[child_reads ? 1 : 0]);
  return p;
}

// The exit status of `pid` when it has ended (it is then reaped), else none.
std::optional<ExitStatus> try_reap_pid(pid_t pid) {
  if (pid <= 0) return ExitStatus{};
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return status_from_wait(raw);
  if (r < 0 && errno == ECHILD) return ExitStatus{};  // already reaped elsewhere
  return std::nullopt;
}

ExitStatus wait_reap_pid(pid_t pid) {
  if (pid <= 0) return ExitStatus{};
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return status_from_wait(raw);
  return ExitStatus{};
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  if (status.code) {
    const auto code = static_cast<std::uint32_t>(*status.code);
    if (code & 0x80000000u) {
      char hex[8];
      const auto written = std::to_chars(hex, hex + sizeof hex, code, 16);
      return cat("exit code: 0x", std::string_view(hex, static_cast<std::size_t>(written.ptr - hex)));
    }
    return cat("exit code: ", code);
  }
  if (status.signal) return cat("signal ", *status.signal);
  return "unknown";
}

Child::Child(Child&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, -1)),
      leads_group_(other.leads_group_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    (void)try_reap();
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
    pid_ = std::exchange(other.pid_, -1);
    leads_group_ = other.leads_group_;
  }
  return *this;
}

Child::~Child() { (void)try_reap(); }

std::optional<ExitStatus> Child::try_reap() {
  auto status = try_reap_pid(pid_);
  if (status) pid_ = -1;
  return status;
}

ExitStatus Child::wait() { return wait_reap_pid(std::exchange(pid_, -1)); }

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = try_reap()) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Child::has_ended() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno == ECHILD;  // already reaped elsewhere
  return info.si_pid == pid_;
}

void Child::signal(int signal) const {
  // Only a child not yet reaped: its id (and its group's) is still its own.
  if (pid_ <= 0) return;
  ::kill(leads_group_ ? -pid_ : pid_, signal);
}

ExitStatus Child::kill_and_reap() {
  signal(SIGKILL);
  return wait();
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
    if (is_file(candidate)) {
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

Result<Child> spawn_process(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv.front().empty()) return Error("no program to start");
  auto program = find_program(options.argv.front());
  if (!program) return std::move(program).error();

  StreamPipe pipes[3];
  const bool wanted[3] = {options.pipe_stdin, options.pipe_stdout, options.pipe_stderr};
  Fd null_fd;
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    auto p = open_pipe(i == 0);
    if (!p) return std::move(p).error().context("starting " + options.argv.front());
    pipes[i] = std::move(*p);
  }
  ChildPlan plan;
  for (int i = 0; i < 3; ++i) {
    if (wanted[i]) {
      plan.streams[i] = pipes[i].child.get();
    } else if (!options.inherit_unpiped) {
      if (!null_fd) null_fd = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!null_fd) return errno_error("starting " + options.argv.front() + ": opening /dev/null", errno);
      plan.streams[i] = null_fd.get();
    }
  }
  int report_fds[2] = {-1, -1};
  if (pipe2(report_fds, O_CLOEXEC) != 0) return errno_error("starting " + options.argv.front(), errno);
  Fd report_read(report_fds[0]);
  Fd report_write(report_fds[1]);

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
  plan.report_fd = report_write.get();

  // No handler of this process may run in the child before exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  const int fork_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  for (auto& p : pipes) p.child.reset();
  null_fd.reset();
  report_write.reset();
  if (pid < 0) return errno_error("starting " + options.argv.front(), fork_err);
  // The report pipe closes at exec: nothing in it means the program runs.
  int child_err = 0;
  auto n = report_read.read_some(std::span(reinterpret_cast<char*>(&child_err), sizeof child_err));
  if (n && *n == sizeof child_err) {
    wait_reap_pid(pid);
    return errno_error("starting " + options.argv.front(), child_err);
  }

  Child child(pid, options.new_process_group);
  child.stdin_pipe = std::move(pipes[0].parent);
  child.stdout_pipe = std::move(pipes[1].parent);
  child.stderr_pipe = std::move(pipes[2].parent);
  // Writes to the child's input never block the caller (see write_all_for).
  set_nonblocking(child.stdin_pipe.get());
  return child;
}

namespace {

constexpr int kCollectPollMs = 50;

// Reads what is ready on `pipe` (one read); closes it at the end of the
// stream. Keeps at most `limit` bytes in `kept` (`over` set when more came),
// or nothing when `kept` is null.
void drain_once(Fd& pipe, std::string* kept, std::size_t limit, bool& over) {
  char buf[16384];
  auto n = pipe.read_some(buf);
  if (n && *n > 0) {
    if (!kept) return;
    const std::size_t room = limit - std::min(limit, kept->size());
    kept->append(buf, std::min(room, *n));
    if (*n > room) over = true;
    return;
  }
  if (!n && n.error().code() == EAGAIN) return;
  pipe.reset();  // end of stream, or a read error: nothing more comes
}

}  // namespace

CollectedOutput collect_output(Child& child, std::size_t max_out,
                               std::optional<std::chrono::milliseconds> limit,
                               const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  set_nonblocking(child.stdout_pipe.get());
  set_nonblocking(child.stderr_pipe.get());
  CollectedOutput result;
  bool ignored = false;
  auto drain = [&](const pollfd (&fds)[2]) {
    if (fds[0].revents) drain_once(child.stdout_pipe, &result.out, max_out, result.out_too_long);
    if (fds[1].revents) drain_once(child.stderr_pipe, nullptr, 0, ignored);
  };
  auto drain_ready = [&] {
    pollfd fds[2] = {{child.stdout_pipe.get(), POLLIN, 0}, {child.stderr_pipe.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, 0);
    if (ready <= 0) return false;
    drain(fds);
    return true;
  };

  for (;;) {
    if (child.has_ended()) {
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
    pollfd fds[2] = {{child.stdout_pipe.get(), POLLIN, 0}, {child.stderr_pipe.get(), POLLIN, 0}};
    if (!child.stdout_pipe && !child.stderr_pipe) {
      ::poll(nullptr, 0, kCollectPollMs);  // both streams closed: wait for the exit alone
      continue;
    }
    const int ready = ::poll(fds, 2, kCollectPollMs);
    if (ready <= 0) continue;
    drain(fds);
  }
  result.status = result.end == CollectedOutput::End::Exited ? child.wait() : child.kill_and_reap();
  child.stdout_pipe.reset();
  child.stderr_pipe.reset();
  return result;
}

void read_lines(Fd pipe, std::size_t max_line_bytes,
                const std::function<void(std::string_view line, bool cut)>& line) {
  std::string pending;     // the current line so far
  bool dropping = false;   // the current line was cut: skip up to its line feed
  std::vector<char> buffer(8192);
  // A whole line, cut when it passes the bound.
  auto whole = [&](std::string_view bytes) {
    if (bytes.size() <= max_line_bytes) return line(bytes, false);
    line(text::cut_at_boundary(bytes, max_line_bytes), true);
  };
  for (;;) {
    auto n = pipe.read_some(buffer);
    if (!n || *n == 0) break;  // end of stream, or an error, which ends it too
    std::string_view chunk(buffer.data(), *n);
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      if (!dropping) {
        // One byte more than the bound: a carriage return before the line feed.
        const std::size_t room = max_line_bytes + 1 - pending.size();
        if (piece.size() > room) {
          // A few bytes more, so the cut can fall on a character boundary.
          pending.append(piece.substr(0, room + 3));
          line(text::cut_at_boundary(pending, max_line_bytes), true);
          pending.clear();
          dropping = true;
        } else {
          pending.append(piece);
        }
      }
      if (lf == std::string_view::npos) break;
      if (!dropping) {
        std::string_view done = pending;
        if (!done.empty() && done.back() == '\r') done.remove_suffix(1);
        whole(done);
      }
      pending.clear();
      dropping = false;
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!pending.empty() && !dropping) whole(pending);  // a last line without its line feed
}

Status write_all_for(const Fd& pipe, std::string_view data, std::chrono::milliseconds timeout) {
  if (!pipe) return Error("pipe is closed");
  const int fd = pipe.get();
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
