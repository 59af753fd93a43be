#include "launcher/host/server_exe.h"

#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace fs = std::filesystem;

fs::path resolve_server_exe(std::string_view server_exe_path) {
  const std::string valid = text::decode_lossy(server_exe_path);
  const fs::path candidate = std::string(text::trim(valid));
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
