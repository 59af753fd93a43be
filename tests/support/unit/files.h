// Whole-file reads and writes for setting up and checking a test's files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrik::testing {

// Writes `text` to `path`, creating missing folders; throws when it cannot.
void write_file(const std::filesystem::path& path, std::string_view text);
// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace tovrik::testing
