// Fixture files for the join tests: PE headers, in-game module stand-ins and
// a runner stand-in script (and, through paths.h, a temporary folder).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/unit/files.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {

// Writes `bytes` to `path`, creating its folders; a failed write goes
// unnoticed (the screenshot tool's; tests use write_file, which throws).
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first bytes of a PE image: "MZ", e_lfanew at 60, "PE\0\0" at e_lfanew,
// the optional-header magic at +24 and the subsystem at +92, padded with
// zeros to `size` bytes.
inline std::string pe_image(std::uint32_t e_lfanew, std::uint16_t magic, std::uint16_t subsystem,
                            std::size_t size = 1024) {
  std::string b(size, '\0');
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  b[0] = 'M';
  b[1] = 'Z';
  for (int i = 0; i < 4; ++i) b[60 + i] = static_cast<char>((e_lfanew >> (8 * i)) & 0xff);
  if (std::size_t{e_lfanew} + 4 <= b.size()) b.replace(e_lfanew, 4, std::string("PE\0\0", 4));
  put16(std::size_t{e_lfanew} + 24, magic);
  put16(std::size_t{e_lfanew} + 92, subsystem);
  return b;
}

// A stand-in for the in-game module: carries one of its marker strings.
inline std::string own_module(std::string_view build = "build-1") {
  return std::string("MZ\x90\x00", 4) + " TovrikDX12ProxyMarker " + std::string(build);
}

// A DLL of some other program (no marker).
inline std::string foreign_dll() { return std::string("MZ\x90\x00 some overlay renderer", 24); }

// A runner stand-in: a shell script that records its arguments (one a line)
// in args.txt and its working folder in cwd.txt inside `record_folder`, and
// copies the join file it finds beside it there, then exits.
inline void put_fake_runner(const std::filesystem::path& path, const std::filesystem::path& record_folder) {
  const std::string script =
      "#!/bin/sh\n"
      "rec='" + record_folder.string() + "'\n"
      "pwd > \"$rec/cwd.tmp\"\n"
      ": > \"$rec/args.tmp\"\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$rec/args.tmp\"; done\n"
      "for f in tovrikStuff/auto_join.json mods/tovrikStuff/auto_join.json; do\n"
      "  [ -f \"$f\" ] && cp \"$f\" \"$rec/auto_join.json\"\n"
      "done\n"
      "mv \"$rec/args.tmp\" \"$rec/args.txt\"\n"
      "mv \"$rec/cwd.tmp\" \"$rec/cwd.txt\"\n";
  write_file(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace tovrik::testing
