// Child processes: started from an argument vector (never through a shell),
// with optional pipes for the standard streams, owned by a Child that reaps
// it by its own process id only, so no other child's exit is ever taken and
// no process id is used after its child was reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "platform/fd.h"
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
  bool success() const { return code && *code == 0; }
};

// "exit code: 3"; a code with bit 31 set in lower-case hexadecimal
// ("exit code: 0xc0000005"); "signal 9"; "unknown" when neither is known.
std::string exit_status_text(const ExitStatus& status);

// A started child process and the parent's ends of its pipes.
//
// Dropping a Child (or moving another over it) never waits and never sends
// a signal: a child that has ended is reaped then, one still running is left
// to run on its own (the owner that wants it gone calls kill_and_reap first).
// Its pipe ends close. Once a Child has reaped its process it holds none, and
// every call below is then a no-op that reports the process as ended.
class Child {
 public:
  Child() = default;  // no process
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // True while it holds a process that has not been reaped.
  explicit operator bool() const { return pid_ > 0; }
  // The process id (-1 when none).
  pid_t pid() const { return pid_; }

  // The exit status when the child has ended (it is then reaped), else none.
  std::optional<ExitStatus> try_reap();
  // Waits until the child ends and reaps it.
  ExitStatus wait();
  // Waits up to `timeout` for the child to end (polling); reaps it if it did.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Whether the child has ended, without reaping it: while it is not reaped
  // its process group keeps its id, so the group can still be signalled.
  bool has_ended() const;
  // Sends `signal` to the child, or to its whole process group when it leads
  // one. The child may be gone already; that is not an error.
  void signal(int signal) const;
  // SIGKILL (to the group when it leads one), then waits and reaps.
  ExitStatus kill_and_reap();

  // The parent's ends of the pipes asked for (close-on-exec; empty when not
  // piped). Writes to stdin_pipe never block (see write_all_for).
  Fd stdin_pipe;
  Fd stdout_pipe;
  Fd stderr_pipe;

 private:
  friend Result<Child> spawn_process(const SpawnOptions& options);
  Child(pid_t pid, bool leads_group) : pid_(pid), leads_group_(leads_group) {}

  pid_t pid_ = -1;
  bool leads_group_ = false;
};

// Starts a child. Fails when the program cannot be found or started (the exec
// failure is reported, not a child that exits at once with 127). The child
// starts with every signal at its default and none blocked, and holds no
// descriptor of this process but the three standard streams.
Result<Child> spawn_process(const SpawnOptions& options);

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
CollectedOutput collect_output(Child& child, std::size_t max_out,
                               std::optional<std::chrono::milliseconds> limit,
                               const std::function<bool()>& cancelled = {});

// Reads a child's output stream line by line until it ends, then closes it.
// Each line goes to `line` without its line feed (and without a carriage
// return just before it); a last line without a line feed comes too. A line
// longer than `max_line_bytes` comes once, cut on a UTF-8 character boundary
// at or below the bound, with `cut` set, and the rest of it is dropped up to
// its line feed: the reader never holds more than one bounded line, and each
// byte is looked at once. Blocks: run it on a thread of its own.
void read_lines(Fd pipe, std::size_t max_line_bytes,
                const std::function<void(std::string_view line, bool cut)>& line);

// Writes all of `data` to a pipe without blocking for longer than `timeout`
// in all; fails when the reader is gone or too slow. SIGPIPE must be ignored
// by the program (see ignore_sigpipe).
Status write_all_for(const Fd& pipe, std::string_view data, std::chrono::milliseconds timeout);

// Ignores SIGPIPE for the whole process, once: a write to a pipe whose reader
// has exited then fails with EPIPE instead of ending the program.
void ignore_sigpipe();

// The absolute path of the running program's own executable.
Result<std::string> current_executable_path();

}  // namespace tovrik::platform
