#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv.front().empty()) return Error("no program to start");

  StreamPipe pipes[3];
  const bool wanted[3] = {options.pipe_stdin, options.pipe_stdout, options.pipe_stderr};
  auto close_all = [&] {
    for (auto& p : pipes) {
      close_fd(p.parent);
      close_fd(p.child);
    }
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (wanted[i]) {
      posix_spawn_file_actions_adddup2(&actions, pipes[i].child, i);
    } else if (!options.inherit_unpiped) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }

  // The child starts with every signal at its default and none blocked: an
  // ignored SIGPIPE in this process must not be inherited.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool search = options.argv.front().find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                  : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (auto& p : pipes) close_fd(p.child);
  if (rc != 0) {
    close_all();
    return errno_error("starting " + options.argv.front(), rc);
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
