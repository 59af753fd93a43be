// The launcher's own folder: where the in-game module's DLL and the updater
// script ship beside the executable.
#pragma once

#include <string>

namespace tovrik::launcher {

// The folder of the running launcher executable, "." when it is unknown.
std::string launcher_folder();

}  // namespace tovrik::launcher
