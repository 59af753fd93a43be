/*
 * Carries out the two join actions on the game's folder, on top of the runner checks, the module
 * staging and the join file writer. prepare_join checks the runner and its folder, creates the
 * data folder, stages the module, writes the join file and starts the runner last, so a failure on
 * the way returns before a game is started. write_join_for_running_game shares the runner check
 * and the writing helpers, but only looks for a DLL in order to report it. Both choose between the
 * runner folder and its mods folder, each by its own test.
 */
#include "launcher/join/join_preparation.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "launcher/join/join_file.h"
#include "launcher/join/module_staging.h"
#include "launcher/join/runner_checks.h"
#include "launcher/join/runner_process.h"
#include "launcher/model/install_mode.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace fs = std::filesystem;

namespace {

using platform::is_file;
using platform::is_folder;

constexpr const char* kModuleFileName = "TovrikDX12.dll";
constexpr const char* kModsMessageName = "mods\\TovrikDX12.dll";

// Equal component by component: separators doubled or trailing do not matter.
bool same_path(const fs::path& a, const fs::path& b) {
  // A trailing separator shows up as an empty last component, so without this skip "engines/a/"
  // would differ from "engines/a". Nothing is resolved on disk: links and ".." are compared as
  // written.
  auto next = [](fs::path::const_iterator& it, const fs::path::const_iterator& end) {
    while (it != end && it->empty()) ++it;
  };
  auto ia = a.begin(), ib = b.begin();
  const auto ea = a.end(), eb = b.end();
  for (;;) {
    next(ia, ea);
    next(ib, eb);
    // Equal only when both run out together: "a/b" against "a/b/c" stops here with "c" left over
    // and is unequal.
    if (ia == ea || ib == eb) return ia == ea && ib == eb;
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

// A bare name such as "game.exe" has no parent and is refused, since the folders built from it
// would otherwise be relative to the working directory.
Result<fs::path> runner_folder_of(const std::string& runner_path) {
  fs::path folder = fs::path(runner_path).parent_path();
  if (folder.empty()) return Error("Configured runner executable has no parent directory");
  return folder;
}

Status create_data_folder(const fs::path& folder) {
  if (auto st = platform::create_folders(folder.string()); !st) {
    return std::move(st).error().context(cat("Failed to create ", folder.string()));
  }
  return {};
}

Status write_join(const fs::path& data_folder, const AutoJoin& join) {
  // Serialized before the file is touched, so a text that cannot be written as JSON leaves an
  // earlier join file as it was.
  auto bytes = serialize_auto_join(join);
  if (!bytes) return std::move(bytes).error();
  const std::string path = (data_folder / "auto_join.json").string();
  if (auto st = write_join_file(path, *bytes); !st) {
    return std::move(st).error().context(cat("Failed to write ", path));
  }
  return {};
}

// True when a file the game would load under `name` is in `folder`.
bool installed_file(const fs::path& folder, const std::string& name) {
  // The list holds anything that exists under the name, so a folder called like the DLL has to be
  // passed over here.
  for (const auto& path : files_named_ignoring_case(folder.string(), name)) {
    if (is_file(path)) return true;
  }
  return false;
}

// Neither a module to stage nor one installed at the target: the join would
// start a game that cannot go online. `foreign` is a file of the target's
// name that another program put there (it is not the module either).
Error missing_module_error(const std::string& launcher_folder, const std::string& target,
                           const std::optional<std::string>& foreign) {
  const auto candidates = module_source_candidates(launcher_folder);
  std::string looked;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Builds a readable list: the last item gets " and ", the ones between get ", ", so four paths
    // read "a, b, c and d".
    looked += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + candidates[i];
  }
  if (foreign) {
    return Error(cat("Online-Only DLL not found: looked for ", looked, ", and ", *foreign,
                     " is not the online module."));
  }
  return Error(cat("Online-Only DLL not found: looked for ", looked, ", and for ", target, "."));
}

// Chooses the advice by what lies below the runner folder. When engine folders are found only the
// first is named, so the order in engine_folder_candidates decides where the player is sent.
Error launcher_folder_refusal(const fs::path& runner_folder, InstallMode mode) {
  const auto candidates = engine_folder_candidates(runner_folder.string());
  const std::string opening = cat(
      "This folder looks like a desktop game launcher, not the game engine folder. Installing ",
      proxy_name(mode), " next to the launcher can break its UI. ");
  if (!candidates.empty()) {
    return Error(cat(opening, "Pick the engine .exe inside ", candidates.front(),
                     " in Settings (or create a mods\\ folder for mods\\TovrikDX12.dll coexistence)."));
  }
  return Error(cat(opening, "Pick your game engine .exe in Settings instead (or use a mods\\ folder)."));
}

}  // namespace

bool contains_engine_exe(const std::string& folder) {
  std::error_code ec;
  // A folder that is missing or cannot be read sets ec and ends the loop, so the answer is false
  // rather than an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_file(it->path())) continue;
    const std::string name = text::ascii_lower(text::decode_lossy(it->path().filename().string()));
    if (!name.ends_with(".exe")) continue;
    // The first three words count anywhere in the name, "unins" only at its start:
    // "MyLauncher.exe" and "unins000.exe" are skipped, while "game.exe" makes the folder an engine
    // folder.
    if (name.find("launcher") != std::string::npos || name.find("installer") != std::string::npos ||
        name.find("updater") != std::string::npos || name.starts_with("unins")) {
      continue;
    }
    return true;
  }
  return false;
}

void add_engine_folder(std::vector<std::string>& list, const std::string& folder) {
  if (!is_folder(folder)) return;
  for (const auto& listed : list) {
    if (same_path(listed, folder)) return;
  }
  if (contains_engine_exe(folder)) list.push_back(folder);
}

std::vector<std::string> engine_folder_candidates(const std::string& runner_folder) {
  std::vector<std::string> list;
  const fs::path root(runner_folder);
  // For a folder engines/a the order is engines/a/bin, engines/a/bins, then engines/a itself; the
  // runner folder's own bin and bins come last. A missing engines or bins folder adds nothing and
  // does not stop the search.
  for (const char* root_name : {"engines", "bins"}) {
    std::error_code ec;
    for (fs::directory_iterator it(root / root_name, ec), end; !ec && it != end; it.increment(ec)) {
      if (!is_folder(it->path())) continue;
      add_engine_folder(list, (it->path() / "bin").string());
      add_engine_folder(list, (it->path() / "bins").string());
      add_engine_folder(list, it->path().string());
    }
  }
  add_engine_folder(list, (root / "bin").string());
  add_engine_folder(list, (root / "bins").string());
  return list;
}

Result<PreparedJoin> prepare_join(const ServerEntry& entry, std::string_view password,
                                  const LauncherProfile& profile, const std::string& launcher_folder) {
  auto runner = validate_runner_exe(profile.runner_exe_path);
  if (!runner) return std::move(runner).error();
  const AutoJoin join = build_auto_join(entry, password, profile);
  // Finding no source is not yet an error: a module already installed at the target is enough,
  // which can be judged only once the target is known.
  const std::optional<std::string> source = find_module_source(launcher_folder);

  auto folder = runner_folder_of(*runner);
  if (!folder) return std::move(folder).error();
  const fs::path& runner_folder = *folder;

  const bool launcher_like = looks_like_launcher_folder(runner_folder.string(), *runner);
  // Only a launcher folder that already has a mods folder takes this route. Without one the join
  // is refused on the next line, before anything is written.
  const bool mods_route = launcher_like && (is_folder(runner_folder / "mods") ||
                                            is_file(runner_folder / "mods" / kModuleFileName));
  if (launcher_like && !mods_route) return launcher_folder_refusal(runner_folder, profile.install_mode);

  const fs::path target_folder = mods_route ? runner_folder / "mods" : runner_folder;
  StagingTarget target;
  target.mode = profile.install_mode;
  target.mods_route = mods_route;
  target.folder = target_folder.string();
  // The mods route ignores the install mode for the file name: it is TovrikDX12.dll there, and the
  // mode's proxy name in the runner folder otherwise.
  target.file_name = mods_route ? kModuleFileName : proxy_name(profile.install_mode);
  target.message_name = mods_route ? kModsMessageName : target.file_name;
  if (!source) {
    // With nothing to stage, only the module itself already in place goes online.
    const auto present = files_named_ignoring_case(target.folder, target.file_name);
    // One own module among the files is enough. With no file at all none_of is true, so an empty
    // folder takes the error path too.
    if (std::none_of(present.begin(), present.end(), is_own_proxy_dll)) {
      const auto foreign = std::find_if(present.begin(), present.end(), is_file);
      return missing_module_error(launcher_folder, (target_folder / target.file_name).string(),
                                  foreign == present.end() ? std::nullopt : std::optional(*foreign));
    }
  }

  // Beside the module; in the mods route this makes the mods folder too.
  const fs::path data_folder = target_folder / "tovrikStuff";
  if (auto st = create_data_folder(data_folder); !st) return std::move(st).error();

  std::string note = "Using existing DLL in runner folder";
  if (source) {
    auto staged = stage_module(*source, target);
    if (!staged) return std::move(staged).error();
    note = std::move(*staged);
  }

  // Comes after staging, so a refused DLL leaves the old join file alone, and before the start, so
  // the game finds the new one.
  if (auto st = write_join(data_folder, join); !st) return std::move(st).error();

  // When the start fails nothing is rolled back: the staged module and the join file stay in
  // place.
  auto started = start_runner(*runner, split_launch_args(profile.runner_launch_args), runner_folder.string());
  if (!started) return std::move(started).error();
  return PreparedJoin{std::move(note), std::move(*started)};
}

// Reports a DLL under either proxy name, not just the configured one, so a DLL installed before
// the mode was changed is still found. It goes by file name and does not look at the content.
Result<SentJoin> write_join_for_running_game(const ServerEntry& entry, std::string_view password,
                                             const LauncherProfile& profile) {
  auto runner = validate_runner_exe(profile.runner_exe_path);
  if (!runner) return std::move(runner).error();
  auto folder = runner_folder_of(*runner);
  if (!folder) return std::move(folder).error();
  const fs::path& runner_folder = *folder;

  const fs::path mods = runner_folder / "mods";
  // Stricter than in prepare_join: an empty mods folder is not enough, it must hold the module or
  // its data folder. A launcher folder that fails this test is not refused; the join file then
  // goes to tovrikStuff in the runner folder.
  const bool mods_route = looks_like_launcher_folder(runner_folder.string(), *runner) &&
                          (is_file(mods / kModuleFileName) || is_folder(mods / "tovrikStuff"));

  // Only chooses the message: nothing found here is opened or changed.
  const bool proxy_found = (mods_route && installed_file(mods, kModuleFileName)) ||
                           installed_file(runner_folder, proxy_name(profile.install_mode)) ||
                           installed_file(runner_folder, other_proxy_name(profile.install_mode)) ||
                           installed_file(mods, kModuleFileName);

  const fs::path data_folder = mods_route ? mods / "tovrikStuff" : runner_folder / "tovrikStuff";
  if (auto st = create_data_folder(data_folder); !st) return std::move(st).error();
  if (auto st = write_join(data_folder, build_auto_join(entry, password, profile)); !st) {
    return std::move(st).error();
  }
  return SentJoin{proxy_found, runner_folder.string()};
}

}  // namespace tovrik::launcher

