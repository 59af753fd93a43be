/*
 * Redirects the home variables to a temporary folder and undoes that on destruction. Every change
 * goes through set, which records the old value that the destructor puts back.
 */
#include "tests/support/unit/temp_home.h"

#include <cstdlib>

#include "tests/support/unit/paths.h"

namespace tovrik::testing {

TempHome::TempHome() : root_(make_temp_dir("tovrik-home")) {
  std::filesystem::create_directories(home());
  set("HOME", home().string());
  set("XDG_CONFIG_HOME", config_home().string());
  set("XDG_DATA_HOME", data_home().string());
  set("APPDATA", std::nullopt);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempHome::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change saves the old value; saving again would record a test's own value as the
  // original.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

}  // namespace tovrik::testing
