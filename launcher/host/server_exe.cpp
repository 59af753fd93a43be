/*
 * Tries an absolute setting first, then the setting relative to the launcher's own folder, then
 * kServerExeName in that folder. When none is a file, the cleaned setting comes back as it is, so
 * the caller must still check that the result exists.
 */
#include "launcher/host/server_exe.h"

#include <string>

#include "launcher/host/cleaned_text.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace tovrik::launcher {

namespace fs = std::filesystem;

fs::path resolve_server_exe(std::string_view server_exe_path) {
  const fs::path candidate = cleaned_text(server_exe_path);
  if (candidate.is_absolute() && platform::is_file(candidate)) return candidate;

  auto self = platform::current_executable_path();
  if (!self) return candidate;
  const fs::path folder = fs::path(*self).parent_path();
  if (folder.empty()) return candidate;

  const fs::path beside = folder / candidate;  // an absolute candidate stays itself
  if (platform::is_file(beside)) return beside;
  const fs::path fallback = folder / std::string(kServerExeName);
  if (platform::is_file(fallback)) return fallback;
  return candidate;
}

}  // namespace tovrik::launcher
