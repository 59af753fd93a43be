/*
 * Builds a seccomp filter from a list of system calls and installs it in a forked child, which
 * then runs the test body. The filter cannot be removed once installed, so the fork keeps the
 * parent unaffected. The result travels back as the child's exit code.
 */
#include "tests/support/unit/refused_calls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace tovrik::testing {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "refused_calls: add this machine's audit architecture"
#endif

// A filter that fails each of `calls` with its error and lets everything
// else through.
bool refuse(const std::vector<RefusedCall>& calls) {
  // Call numbers differ between architectures, so the filter checks the architecture first: a
  // match skips one instruction, the ALLOW, and anything else is let through.
  std::vector<sock_filter> program{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const RefusedCall& call : calls) {
    // Equal falls through to the error return, unequal skips it. Two refused calls give 4 + 2 * 2
    // + 1 = 9 instructions.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.number), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (call.error & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs the kernel refuses a filter from a process lacking CAP_SYS_ADMIN.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

std::vector<RefusedCall> hard_links_refused() {
  std::vector<RefusedCall> calls{{__NR_linkat, EPERM}};
#ifdef __NR_link
  // Some architectures, such as aarch64, have only linkat.
  calls.push_back({__NR_link, EPERM});
#endif
  return calls;
}

std::vector<RefusedCall> flagged_rename_refused() { return {{__NR_renameat2, EINVAL}}; }

bool in_child_refusing(const std::vector<RefusedCall>& calls, const std::function<bool()>& body) {
  // Output still buffered here would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!refuse(calls)) {
      std::perror("refusing system calls");
      ::_exit(2);
    }
    const bool passed = body();
    // _exit does not flush stdio, so the body's output would be lost without this.
    std::fflush(nullptr);
    ::_exit(passed ? 0 : 1);
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tovrik::testing
