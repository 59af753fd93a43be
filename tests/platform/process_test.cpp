// Child processes: argument vectors reach the child unchanged, pipes carry its
// streams, a program that cannot start is an error, reaping takes only the
// child it names, and what dropping an owned child or descriptor does.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "tests/support/unit/processes.h"

namespace tp = tovrik::platform;
using tovrik::testing::process_running;
using tovrik::testing::wait_until_ended;

namespace {

std::string read_all(const tp::Fd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

tp::Child spawn_sh(const std::string& script, bool in = false, std::string dir = {}) {
  tp::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script, "sh", "a b", "$HOME;rm -rf x", ""};
  o.pipe_stdin = in;
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  o.working_dir = std::move(dir);
  auto child = tp::spawn_process(o);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().chain());
  return child.ok() ? std::move(*child) : tp::Child{};
}

}  // namespace

TEST(Process, ArgumentsPipesWorkingFolderAndExitCode) {
  auto c = spawn_sh("printf '%s|' \"$@\"; pwd; echo err >&2; exit 3", false, "/tmp");
  std::string out = read_all(c.stdout_pipe);
  std::string err = read_all(c.stderr_pipe);
  EXPECT_EQ(out, "a b|$HOME;rm -rf x||/tmp\n");
  EXPECT_EQ(err, "err\n");
  auto status = c.wait();
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.signal);
}

TEST(Process, MissingProgramIsAnErrorNotAChild) {
  for (const char* program : {"/nonexistent/program", "tovrik-no-such-program-anywhere"}) {
    tp::SpawnOptions o;
    o.argv = {program};
    o.pipe_stdout = true;
    auto child = tp::spawn_process(o);
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_NE(child.error().chain().find(program), std::string::npos);
  }
}

TEST(Process, ChildGetsDefaultSigpipeAndSignalEndIsDescribed) {
  tp::ignore_sigpipe();
  // The child writes into a pipe nobody reads: with SIGPIPE at its default
  // it is ended by the signal rather than looping on EPIPE.
  auto c = spawn_sh("exec yes");
  c.stdout_pipe.reset();
  auto status = c.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGPIPE);
  EXPECT_FALSE(status->code);
}

TEST(Process, WriteToAChildThatDoesNotReadTimesOutAndReapIsByPid) {
  tp::ignore_sigpipe();
  auto slow = spawn_sh("sleep 30", true);
  auto quick = spawn_sh("exit 0");
  std::string big(1 << 20, 'x');
  auto begin = std::chrono::steady_clock::now();
  auto st = tp::write_all_for(slow.stdin_pipe, big, std::chrono::milliseconds(200));
  EXPECT_FALSE(st.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(slow.try_reap().has_value());  // still running, not taken
  auto q = quick.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(q.has_value());
  EXPECT_TRUE(q->success());
  slow.signal(SIGKILL);
  auto s = slow.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signal, SIGKILL);
  // Writing after the reader is gone fails instead of killing us.
  EXPECT_FALSE(tp::write_all_for(slow.stdin_pipe, "stop\n", std::chrono::milliseconds(100)).ok());
}

TEST(Process, CurrentExecutablePathIsAbsolute) {
  auto p = tp::current_executable_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->front(), '/');
  EXPECT_NE(p->find("process_test"), std::string::npos);
}

TEST(Process, ExitStatusTextCoversEveryEnding) {
  struct Case {
    std::optional<int> code;
    std::optional<int> signal;
    const char* text;
  };
  for (const Case& c : {Case{3, {}, "exit code: 3"}, Case{0, {}, "exit code: 0"},
                        Case{static_cast<int>(3221225477u), {}, "exit code: 0xc0000005"},
                        Case{-1, {}, "exit code: 0xffffffff"}, Case{{}, 9, "signal 9"}, Case{{}, {}, "unknown"}}) {
    tp::ExitStatus status;
    status.code = c.code;
    status.signal = c.signal;
    EXPECT_EQ(tp::exit_status_text(status), c.text);
  }
}

// An Fd closes its descriptor exactly once: when dropped, when another is
// moved over it, never when it was moved away or released.
TEST(Process, FdClosesWhatItOwnsOnce) {
  auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int read_end = ends[0];
  const int write_end = ends[1];
  {
    tp::Fd a(read_end);
    tp::Fd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), read_end);
    tp::Fd c(write_end);
    c = std::move(b);  // the write end closes, the read end moves on
    EXPECT_FALSE(is_open(write_end));
    EXPECT_TRUE(is_open(read_end));
    const int given = c.release();
    EXPECT_EQ(given, read_end);
    EXPECT_FALSE(c);
  }
  EXPECT_TRUE(is_open(read_end));  // released: still the caller's
  {
    tp::Fd owned(read_end);
    char byte = 0;
    auto n = owned.read_some({&byte, 1});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);  // the writer is gone: end of stream
  }
  EXPECT_FALSE(is_open(read_end));
  EXPECT_FALSE(tp::Fd().read_some({}).ok());
}

// Dropping a Child never waits and never kills: one that has ended is reaped
// (no zombie is left), one still running runs on. kill_and_reap ends its
// whole group. A reaped Child holds no process id any more.
TEST(Process, ChildDropRuleAndKillAndReap) {
  pid_t ended_pid = -1;
  {
    tp::Child ended = spawn_sh("exit 4");
    ended_pid = ended.pid();
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended_pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(ended.has_ended());
  }
  int raw = 0;
  EXPECT_EQ(::waitpid(ended_pid, &raw, WNOHANG), -1);  // already reaped by the drop
  EXPECT_EQ(errno, ECHILD);

  pid_t running_pid = -1;
  {
    tp::Child running = spawn_sh("exec sleep 30");
    running_pid = running.pid();
    tp::Child moved = std::move(running);
    EXPECT_FALSE(running);
    EXPECT_EQ(moved.pid(), running_pid);
  }
  EXPECT_TRUE(process_running(running_pid));  // left to run on
  ::kill(running_pid, SIGKILL);
  ASSERT_EQ(::waitpid(running_pid, &raw, 0), running_pid);

  tp::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "sleep 300 & echo $!; exec sleep 300"};
  o.pipe_stdout = true;
  o.new_process_group = true;
  auto leader = tp::spawn_process(o);
  ASSERT_TRUE(leader.ok());
  std::string line;
  char ch = 0;
  for (auto n = leader->stdout_pipe.read_some({&ch, 1}); n.ok() && *n == 1 && ch != '\n';
       n = leader->stdout_pipe.read_some({&ch, 1})) {
    line += ch;
  }
  const int grandchild = std::stoi(line);
  ASSERT_TRUE(process_running(grandchild));
  EXPECT_FALSE(leader->try_reap().has_value());
  const tp::ExitStatus status = leader->kill_and_reap();
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_TRUE(wait_until_ended(grandchild, std::chrono::seconds(10))) << "the group outlived kill_and_reap";
  EXPECT_FALSE(*leader);
  EXPECT_EQ(leader->pid(), -1);
  EXPECT_TRUE(leader->has_ended());
  EXPECT_TRUE(leader->try_reap().has_value());
}
