// The launcher's command line: only `--capture-demo <path>` is read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrik::launcher {

// The capture path: the argument right after the first exact `--capture-demo`
// (whatever it looks like); none when the option is missing or last. The
// first element is the program path and is never read as the option. Every
// other argument is ignored.
std::optional<std::string> capture_path_from_args(std::span<const std::string_view> args);

}  // namespace tovrik::launcher
