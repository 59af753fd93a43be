// Child processes: started from an argument vector (never through a shell),
// with optional pipes for the standard streams, and reaped by their own
// process id only, so no other child's exit is ever taken.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "proto/error.h"

namespace tovrik::platform {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked up on PATH
  std::string working_dir;        // empty: the launcher's own
  bool pipe_stdin = false;        // else /dev/null
  bool pipe_stdout = false;       // else /dev/null
  bool pipe_stderr = false;       // else /dev/null
  bool new_process_group = false; // the child leads its own group (so a kill reaches its children)
  bool inherit_unpiped = false;   // streams not piped are this process's own instead of /dev/null
  // A signal the child gets when the thread that started it ends (the
  // launcher killed or crashed); the child is never started once this
  // process has already gone. None: the child outlives its parent.
  std::optional<int> parent_death_signal;
};

// How a child ended.
struct ExitStatus {
  std::optional<int> code;    // exit code when it exited
  std::optional<int> signal;  // signal number when a signal ended it
  // "exit code 0", "signal 9"
  std::string describe() const;
  bool success() const { return code && *code == 0; }
};

// A started child. The pipe ends are the parent's (close-on-exec); -1 when
// not piped. Closing and reaping are the owner's: see the functions below.
struct ChildProcess {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts a child. Fails when the program cannot be found or started (the exec
// failure is reported, not a child that exits at once with 127). The child
// starts with every signal at its default and none blocked, and holds no
// descriptor of this process but the three standard streams.
Result<ChildProcess> spawn_process(const SpawnOptions& options);

// The child's exit status when it has ended (it is then reaped), else none.
std::optional<ExitStatus> try_reap(pid_t pid);
// Waits until the child ends and reaps it.
ExitStatus wait_reap(pid_t pid);
// Waits up to `timeout` for the child to end (polling); reaps it if it did.
std::optional<ExitStatus> wait_reap_for(pid_t pid, std::chrono::milliseconds timeout);
// Whether the child has ended, without reaping it: while it is not reaped its
// process group keeps its id, so the group can still be signalled safely.
bool has_ended(pid_t pid);

// What collect_output gathered from a child that it started reading.
struct CollectedOutput {
  enum class End : std::uint8_t { Exited, TimedOut, Cancelled };
  End end = End::Exited;
  ExitStatus status;           // how the child ended (it is reaped in every case)
  std::string out;             // standard output, at most `max_out` bytes
  bool out_too_long = false;   // more than that came
};

// Reads the child's standard output (kept up to `max_out` bytes) and
// standard error (drained and dropped) until the child exits: what it wrote
// before is still taken, but a descendant that keeps a pipe open holds
// nothing up. A child still running at `limit` (none: no limit), or once
// `cancelled` says true (asked about every 50 ms), is killed with its process
// group (it must lead one) and reaped. Closes both pipe ends it read.
CollectedOutput collect_output(ChildProcess& child, std::size_t max_out,
                               std::optional<std::chrono::milliseconds> limit,
                               const std::function<bool()>& cancelled = {});

// Sends a signal to the child (or to its group when it leads one and
// `group` is set). Errors are ignored: the child may be gone already.
void signal_process(pid_t pid, int signal, bool group = false);

// Writes all of `data` to a pipe without blocking for longer than `timeout`
// in all; fails when the reader is gone or too slow. SIGPIPE must be ignored
// by the program (see ignore_sigpipe).
Status write_all_for(int fd, std::string_view data, std::chrono::milliseconds timeout);

// Ignores SIGPIPE for the whole process, once: a write to a pipe whose reader
// has exited then fails with EPIPE instead of ending the program.
void ignore_sigpipe();

// Closes a descriptor and sets it to -1 (nothing when it already is).
void close_fd(int& fd);

// The absolute path of the running program's own executable.
Result<std::string> current_executable_path();

}  // namespace tovrik::platform
