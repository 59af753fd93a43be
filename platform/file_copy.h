// Replacing a file with a copy of another, the way an installer must: never
// writing through the target.
#pragma once

#include <string>

#include "proto/error.h"

namespace tovrik::platform {

// Replaces `target` with a copy of `source` that carries the source's
// modification time and permission bits, through write_file_atomic's steps
// (the source opened by open_regular_file: a FIFO there never holds it up).
// The bytes go to a new temporary file in the target's folder (created
// exclusively, never through a link), which is flushed and then renamed over
// the target. So a link at the target is
// replaced rather than followed, a copy cut short never leaves a half-written
// target, and a program that holds the old target open keeps its old bytes.
// On failure the target is as it was and the temporary file is gone.
Status replace_with_copy(const std::string& source, const std::string& target);

}  // namespace tovrik::platform
