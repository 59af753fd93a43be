// Stand-ins for programs from outside the system (curl, a terminal program,
// xdg-open): small shell scripts in a folder of their own, put first on PATH
// for the life of the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::testing {

class StandinPrograms {
 public:
  // `keep_system_path`: the rest of PATH stays after the stand-ins' folder
  // (for scripts that use head, tr, sleep ...); otherwise PATH holds only
  // the stand-ins.
  explicit StandinPrograms(bool keep_system_path = true);
  ~StandinPrograms();
  StandinPrograms(const StandinPrograms&) = delete;
  StandinPrograms& operator=(const StandinPrograms&) = delete;

  // Writes an executable /bin/sh script `name` with `body` after the shebang
  // line. "$DIR" in the body is this folder.
  void add(const std::string& name, const std::string& body);

  const std::filesystem::path& dir() const { return dir_; }

  // The lines of a file in the folder (e.g. recorded arguments), or none
  // while it does not exist.
  std::optional<std::vector<std::string>> read_lines(const std::string& file) const;
  // Waits up to `seconds` for a file to appear in the folder.
  bool wait_for_file(const std::string& file, double seconds) const;

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_path_;
};

}  // namespace tovrik::testing
