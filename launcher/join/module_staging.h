// Installing the in-game module's DLL into the game's folder: finding the
// copy shipped beside the launcher, refusing to replace a DLL that is not
// ours, and replacing our own only when it is out of date.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// Where the module's DLL is looked for beside the launcher, in order.
std::vector<std::string> module_source_candidates(const std::string& launcher_folder);
// The module's DLL beside the launcher: the first existing file of its
// candidate paths under the launcher's folder, or none.
std::optional<std::string> find_module_source(const std::string& launcher_folder);

// The files in `folder` whose names equal `name` ignoring ASCII case (the
// game's platform does not tell them apart): the exact name first, the others
// in name order. Only entries that exist (links followed) are listed.
std::vector<std::string> files_named_ignoring_case(const std::string& folder, const std::string& name);

// Where the module goes.
struct StagingTarget {
  std::string folder;        // the runner folder, or its mods folder
  std::string file_name;     // "dxgi.dll", "version.dll" or "TovrikDX12.dll"
  std::string message_name;  // the target as messages name it
  InstallMode mode = InstallMode::DxgiDll;
  bool mods_route = false;
};

// Copies `source` to the target unless an own, current copy is already
// there; refuses when a file of the target's name is not our module.
// Returns the staging note.
Result<std::string> stage_module(const std::string& source, const StagingTarget& target);

}  // namespace tovrik::launcher
