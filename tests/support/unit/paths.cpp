/*
 * Locates the source tree through a build-time macro and manages scratch folders.
 */
#include "tests/support/unit/paths.h"

#include <cstdlib>
#include <stdexcept>

namespace tovrik::testing {

std::filesystem::path source_dir() { return TOVRIK_SOURCE_DIR; }

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so templ then holds the real name.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool loopback_only() {
  const char* v = std::getenv("TOVRIK_LOOPBACK_ONLY");
  return v != nullptr && std::string(v) == "1";
}

}  // namespace tovrik::testing
