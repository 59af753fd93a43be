/*
 * Takes the parent of the executable's path; a failed lookup and a bare file name such as
 * `tool.exe`, whose parent is empty, both give ".".
 */
#include "launcher/app/launcher_folder.h"

#include <filesystem>

#include "platform/process.h"

namespace tovrik::launcher {

std::string launcher_folder() {
  auto exe = platform::current_executable_path();
  if (!exe) return ".";
  const auto folder = std::filesystem::path(*exe).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace tovrik::launcher
