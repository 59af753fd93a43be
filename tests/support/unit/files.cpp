/*
 * Writes and reads whole files in binary mode, so bytes pass unchanged.
 */
#include "tests/support/unit/files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovrik::testing {

void write_file(const std::filesystem::path& path, std::string_view text) {
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Catches a failed open too, since writing to an unopened stream fails.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace tovrik::testing
