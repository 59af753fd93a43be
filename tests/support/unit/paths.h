// Where tests find the source tree and put their scratch folders.
#pragma once

#include <filesystem>
#include <string>

namespace tovrik::testing {
// The source tree's root.
std::filesystem::path source_dir();
// A new empty folder under the system's temporary folder, removed by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);

// A new empty folder (make_temp_dir), removed with everything in it when the
// object goes, however the test ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) : path_(make_temp_dir(prefix)) {}
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// True when the tests run inside the loopback-only network namespace.
bool loopback_only();
}  // namespace tovrik::testing
