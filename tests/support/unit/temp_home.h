// A private home for launcher tests: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME
// point at new folders under one temporary folder, APPDATA is unset, and the
// old values come back (and the folder goes) when the object is destroyed.
// The real home folder is never touched.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tovrik::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path data_home() const { return root_ / "data"; }

  // Sets (or, with none, unsets) a variable until destruction.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tovrik::testing
