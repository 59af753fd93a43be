// Runs a part of a test in a child process where chosen system calls fail
// with a chosen error, as they fail on a file system that lacks what they
// need: FAT has no hard links, an old file system no rename that refuses to
// replace.
#pragma once

#include <functional>
#include <vector>

namespace tovrik::testing {

struct RefusedCall {
  long number;  // the system call's number (__NR_...)
  int error;    // what it fails with
};

// The calls that make a hard link, failing as on FAT (EPERM).
std::vector<RefusedCall> hard_links_refused();
// The rename that takes flags, failing as where no flag is known (EINVAL).
std::vector<RefusedCall> flagged_rename_refused();

// Forks; the child makes `calls` fail for itself, runs `body` and ends at
// once (no exit handlers) with 0 when `body` returned true. True when the
// child ended so. The child's output is the test's own, so a failed
// expectation in `body` shows where it failed (and `body` then returns
// false, e.g. `return !::testing::Test::HasFailure();`).
bool in_child_refusing(const std::vector<RefusedCall>& calls, const std::function<bool()>& body);

}  // namespace tovrik::testing
