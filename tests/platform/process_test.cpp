// Child processes: argument vectors reach the child unchanged, pipes carry its
// streams, a program that cannot start is an error, and reaping takes only
// the child it names.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace tp = tovrik::platform;

namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

tp::ChildProcess spawn_sh(const std::string& script, bool in = false, std::string dir = {}) {
  tp::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script, "sh", "a b", "$HOME;rm -rf x", ""};
  o.pipe_stdin = in;
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  o.working_dir = std::move(dir);
  auto child = tp::spawn_process(o);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().chain());
  return child.ok() ? *child : tp::ChildProcess{};
}

}  // namespace

TEST(Process, ArgumentsPipesWorkingFolderAndExitCode) {
  auto c = spawn_sh("printf '%s|' \"$@\"; pwd; echo err >&2; exit 3", false, "/tmp");
  std::string out = read_all(c.stdout_fd);
  std::string err = read_all(c.stderr_fd);
  EXPECT_EQ(out, "a b|$HOME;rm -rf x||/tmp\n");
  EXPECT_EQ(err, "err\n");
  auto status = tp::wait_reap(c.pid);
  EXPECT_EQ(status.code, 3);
  EXPECT_EQ(status.describe(), "exit code 3");
  tp::close_fd(c.stdout_fd);
  tp::close_fd(c.stderr_fd);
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
  tp::close_fd(c.stdout_fd);
  auto status = tp::wait_reap_for(c.pid, std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGPIPE);
  EXPECT_EQ(status->describe(), "signal 13");
  tp::close_fd(c.stderr_fd);
}

TEST(Process, WriteToAChildThatDoesNotReadTimesOutAndReapIsByPid) {
  tp::ignore_sigpipe();
  auto slow = spawn_sh("sleep 30", true);
  auto quick = spawn_sh("exit 0");
  std::string big(1 << 20, 'x');
  auto begin = std::chrono::steady_clock::now();
  auto st = tp::write_all_for(slow.stdin_fd, big, std::chrono::milliseconds(200));
  EXPECT_FALSE(st.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(tp::try_reap(slow.pid).has_value());  // still running, not taken
  auto q = tp::wait_reap_for(quick.pid, std::chrono::seconds(10));
  ASSERT_TRUE(q.has_value());
  EXPECT_TRUE(q->success());
  tp::signal_process(slow.pid, SIGKILL);
  auto s = tp::wait_reap_for(slow.pid, std::chrono::seconds(10));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signal, SIGKILL);
  // Writing after the reader is gone fails instead of killing us.
  EXPECT_FALSE(tp::write_all_for(slow.stdin_fd, "stop\n", std::chrono::milliseconds(100)).ok());
  for (auto* c : {&slow, &quick}) {
    tp::close_fd(c->stdin_fd);
    tp::close_fd(c->stdout_fd);
    tp::close_fd(c->stderr_fd);
  }
}

TEST(Process, CurrentExecutablePathIsAbsolute) {
  auto p = tp::current_executable_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->front(), '/');
  EXPECT_NE(p->find("process_test"), std::string::npos);
}
