/*
 * Brings the module's DLL into the game's folder without replacing another program's file or a
 * copy that is already current. find_module_source picks the file to copy, and
 * files_named_ignoring_case lists what already sits under the target's name. stage_module checks
 * the content of the listed files, then compares size and time, and only then copies.
 */
#include "launcher/join/module_staging.h"

#include <algorithm>
#include <filesystem>

#include "launcher/join/runner_checks.h"
#include "launcher/model/install_mode.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace fs = std::filesystem;

namespace {

// Compares stamps, not contents. The nanoseconds count only when the seconds are equal: with equal
// sizes, a target at 100 s 5 ns is older than a source at 100 s 9 ns and is replaced.
bool same_size_not_older(const platform::FileStamp& target, const platform::FileStamp& source) {
  if (target.size != source.size) return false;
  if (target.modified_sec != source.modified_sec) return target.modified_sec > source.modified_sec;
  return target.modified_nsec >= source.modified_nsec;
}

}  // namespace

std::vector<std::string> module_source_candidates(const std::string& launcher_folder) {
  // The name the build gives the module, whatever name it is installed under.
  constexpr const char* kShippedName = "dxgi.dll";
  const fs::path root(launcher_folder);
  return {
      (root / "bins" / "online" / kShippedName).string(),
      (root / "online" / kShippedName).string(),
      (root / kShippedName).string(),
      (root / "target" / "release" / "variants" / "online" / kShippedName).string(),
  };
}

std::optional<std::string> find_module_source(const std::string& launcher_folder) {
  for (const auto& candidate : module_source_candidates(launcher_folder)) {
    if (platform::is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> files_named_ignoring_case(const std::string& folder, const std::string& name) {
  std::vector<std::string> exact;
  std::vector<std::string> others;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry_name = it->path().filename().string();
    if (!text::equal_ignore_ascii_case(entry_name, name)) continue;
    std::error_code exists_ec;
    if (!fs::exists(it->path(), exists_ec)) continue;
    (entry_name == name ? exact : others).push_back(it->path().string());
  }
  // Directory order is not fixed; sorting makes stage_module pick the same file on each run when
  // no exact name exists.
  std::sort(others.begin(), others.end());
  exact.insert(exact.end(), others.begin(), others.end());
  return exact;
}

Result<std::string> stage_module(const std::string& source, const StagingTarget& target) {
  const auto source_stamp = platform::regular_file_stamp(source);
  // The source may have gone since it was found. That counts as nothing to stage, not as a
  // failure, and the join goes on.
  if (!source_stamp) return std::string("Using existing DLL in runner folder");

  // Every file the game would take for the target must be our module; the
  // first of them (the exact name when present) is the one replaced.
  const auto present = files_named_ignoring_case(target.folder, target.file_name);
  for (const auto& path : present) {
    // One foreign file refuses the whole staging, even beside a copy of our own. A file that
    // cannot be read counts as foreign too.
    if (!is_own_proxy_dll(path)) {
      return Error(cat("Refusing to overwrite non-Tovrik ", target.message_name, " at ", path,
                       ". Switch Install Mode to ", other_proxy_name(target.mode), " in Settings."));
    }
  }
  // With "DXGI.dll" present and "dxgi.dll" wanted, the present file is replaced under its own
  // spelling, so no second file appears that differs only in case.
  const std::string path =
      present.empty() ? (fs::path(target.folder) / target.file_name).string() : present.front();

  const auto target_stamp = present.empty() ? std::nullopt : platform::regular_file_stamp(path);
  if (target_stamp && same_size_not_older(*target_stamp, *source_stamp)) {
    return cat(target.message_name, " already up to date");
  }

  if (auto copied = platform::replace_with_copy(source, path); !copied) {
    return std::move(copied).error().context(cat("Failed to stage Online-Only DLL to ", path));
  }
  if (target.mods_route) {
    return std::string(
        "Launcher root detected — staged Online-Only mods\\TovrikDX12.dll (launcher UI untouched)");
  }
  return cat("Staged Online-Only ", target.message_name);
}

}  // namespace tovrik::launcher
