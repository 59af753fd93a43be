/*
 * Answers questions about the runner, its folder and a DLL from file names, a PE header and marker
 * strings. runner_path_status decides on the configured path, and validate_runner_exe turns its
 * answer into a path or a message for the player. The folder and DLL tests stand apart from these
 * two and serve the join and staging code. No result is kept, so each call looks at the disk
 * again.
 */
#include "launcher/join/runner_checks.h"

#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace fs = std::filesystem;

namespace {

using platform::is_file;
using platform::is_folder;

// Largest file the marker search reads into memory.
constexpr std::size_t kMaxProxyDllBytes = 256u * 1024u * 1024u;

// Little-endian: the bytes 0B 02 give 0x20B.
std::uint32_t read_u16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as an int would
// not fit.
std::uint64_t read_u32(const unsigned char* p) {
  return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
         (std::uint64_t{p[3]} << 24);
}

// Correct for ASCII only, where each character is one code unit: "ab" becomes 61 00 62 00.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

RunnerPathStatus runner_path_status(std::string_view runner_path_text) {
  const std::string path(text::trim(runner_path_text));
  if (path.empty()) return RunnerPathStatus::NotSet;
  if (!is_file(path)) return RunnerPathStatus::Missing;
  if (is_console_pe(path)) return RunnerPathStatus::ConsoleExecutable;
  return RunnerPathStatus::Found;
}

Result<std::string> validate_runner_exe(std::string_view runner_path_text) {
  std::string path(text::trim(runner_path_text));
  switch (runner_path_status(path)) {
    case RunnerPathStatus::NotSet: return Error("Set your DirectX 12 runner executable path in Settings first.");
    case RunnerPathStatus::Missing: return Error(cat("Configured runner executable was not found: ", path));
    case RunnerPathStatus::ConsoleExecutable:
      return Error(
          "Selected file is a console PE binary, not a Windows DirectX 12 runner executable. "
          "Pick your PC runner/launcher .exe in Settings.");
    case RunnerPathStatus::Found: break;
  }
  return path;
}

bool is_console_pe(const std::string& path) {
  std::array<char, 4096> head;
  const auto read = platform::read_file_prefix(path, head);
  // The DOS header is 64 bytes long and its last four hold the offset of the PE header, read
  // below.
  if (!read || *read < 64) return false;
  const auto got = static_cast<std::uint64_t>(*read);
  const auto* b = reinterpret_cast<const unsigned char*>(head.data());
  if (b[0] != 'M' || b[1] != 'Z') return false;
  // 64-bit sum: an e_lfanew near 2^32 cannot wrap round and pass the bound.
  const std::uint64_t e = read_u32(b + 60);
  // The last field read is two bytes at e + 92, so with e = 128 at least 222 bytes are needed. A
  // header beyond the buffer answers false.
  if (e + 94 > got) return false;
  if (b[e] != 'P' || b[e + 1] != 'E' || b[e + 2] != 0 || b[e + 3] != 0) return false;
  const std::uint32_t magic = read_u16(b + e + 24);
  // PE32 and PE32+ are accepted; the subsystem field lies at the same offset in both.
  if (magic != 0x10B && magic != 0x20B) return false;
  return read_u16(b + e + 92) == 14;
}

bool looks_like_launcher_folder(const std::string& folder, const std::string& runner_path) {
  const fs::path dir(folder);
  std::string name = fs::path(runner_path).filename().string();
  if (!text::is_valid_utf8(name)) name.clear();
  name = text::ascii_lower(name);
  const bool named_like_launcher = name.find("launcher") != std::string::npos ||
                                   name.find("updater") != std::string::npos ||
                                   name.find("installer") != std::string::npos;

  // Must come before the tests below: a game.exe beside both D3D12Core.dll and WebView2Loader.dll
  // is an engine, while a launcher.exe in the same folder goes on and counts as a launcher.
  if (!named_like_launcher &&
      (is_file(dir / "D3D12Core.dll") || is_file(dir / "D3D12" / "D3D12Core.dll"))) {
    return false;
  }
  if (is_file(dir / "resources" / "app.asar")) return true;
  if (is_folder(dir / "engines") || is_folder(dir / "_internal") ||
      is_file(dir / "WebView2Loader.dll") || is_file(dir / "_internal" / "WebView2Loader.dll") ||
      is_file(dir / "chrome_100_percent.pak")) {
    return true;
  }
  // The name alone is not enough; a mods, bin or bins folder must be there too.
  if (named_like_launcher) {
    return is_folder(dir / "mods") || is_folder(dir / "bin") || is_folder(dir / "bins");
  }
  return false;
}

bool is_own_proxy_dll(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxProxyDllBytes);
  // An unreadable file is not taken for our own, so stage_module refuses to replace it.
  if (!bytes) return false;
  static constexpr std::string_view kAsciiMarkers[] = {
      "TovrikDX12ProxyMarker", "Tovrik DX12",        "Tovrik Online", "tovrik_dx12_proxy",
      "tovrik_proxy.log",      "tovrik_proxy_entry", "tovrikStuff",
  };
  for (auto marker : kAsciiMarkers) {
    if (bytes->find(marker) != std::string::npos) return true;
  }
  // Windows version resources store their text as UTF-16, which the byte search above cannot
  // match.
  for (auto marker : {"Tovrik DX12", "tovrik_dx12_proxy"}) {
    if (bytes->find(utf16le(marker)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tovrik::launcher
