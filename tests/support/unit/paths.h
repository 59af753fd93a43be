// Where tests find the source tree and put their scratch folders.
#pragma once

#include <filesystem>
#include <string>

namespace tovrik::testing {
// The source tree's root.
std::filesystem::path source_dir();
// A new empty folder under the system's temporary folder, removed by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);
// True when the tests run inside the loopback-only network namespace.
bool loopback_only();
}  // namespace tovrik::testing
