/*
 * Maps the two install modes to fixed strings; install_mode_json_name and read_install_mode must
 * spell them alike, or a saved mode would fail to read.
 */
#include "launcher/model/install_mode.h"

namespace tovrik::launcher {

std::string_view install_mode_json_name(InstallMode mode) {
  return mode == InstallMode::VersionDll ? "version_dll" : "dxgi_dll";
}

const char* proxy_name(InstallMode mode) { return mode == InstallMode::VersionDll ? "version.dll" : "dxgi.dll"; }

const char* other_proxy_name(InstallMode mode) {
  // Swaps the mode and asks proxy_name, so each file name is spelled once.
  return proxy_name(mode == InstallMode::VersionDll ? InstallMode::DxgiDll : InstallMode::VersionDll);
}

Result<InstallMode> read_install_mode(std::string_view name) {
  if (name == "dxgi_dll") return InstallMode::DxgiDll;
  if (name == "version_dll") return InstallMode::VersionDll;
  return Error(cat("unknown variant `", name, "`, expected `dxgi_dll` or `version_dll`"));
}

}  // namespace tovrik::launcher
