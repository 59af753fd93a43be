// The folders of a Join through the real launcher: a launcher copy with the
// module stand-in beside it and a game folder with the recording runner.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/game_folder.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {

// What a Join needs on disk, in one temporary folder: a launcher copy with
// the module stand-in where it looks for it (launcher/bins/online/dxgi.dll),
// and a game folder whose runner game/Game.exe is the recording stand-in
// (put_fake_runner), recording into record/.
struct JoinFolders {
  explicit JoinFolders(const std::string& prefix, std::string_view module_build = "build-1")
      : dir(prefix),
        launcher(place_launcher_copy(dir / "launcher")),
        module(own_module(module_build)),
        game(dir / "game"),
        runner(game / "Game.exe"),
        record(dir / "record") {
    write_file(dir / "launcher/bins/online/dxgi.dll", module);
    std::filesystem::create_directories(record);
    put_fake_runner(runner, record);
  }
  TempFolder dir;
  const std::filesystem::path launcher;  // the launcher copy to run
  const std::string module;              // the module stand-in's bytes
  const std::filesystem::path game, runner, record;
};


}  // namespace tovrik::testing
