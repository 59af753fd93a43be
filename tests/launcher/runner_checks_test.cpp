// The checks on the game's files before a join: which runner paths are
// usable, which executables are console builds, which folders belong to a
// desktop game launcher, and which DLLs are our own module.
#include "launcher/join/runner_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "tests/support/unit/game_folder.h"

namespace tl = tovrik::launcher;
namespace tt = tovrik::testing;
namespace fs = std::filesystem;

// A usable path comes back trimmed. Blank text, a path with no file behind it and a console build
// each get their own message, and the message for a missing file quotes the path.
TEST(RunnerChecks, ValidateRunnerExe) {
  tt::TempFolder dir("tovrik-runner");
  // The arguments give the offset of the PE header, the optional header's magic and the subsystem.
  // Only the subsystem differs between these two images, so it alone decides which one is refused.
  tt::write_file(dir / "game.exe", tt::pe_image(128, 0x20B, 2));
  tt::write_file(dir / "console.exe", tt::pe_image(128, 0x20B, 14));
  // The name ends in .exe but it is a folder, so neither the extension nor mere existence is
  // enough to pass.
  fs::create_directories(dir / "folder.exe");
  const std::string game = (dir / "game.exe").string();

  // Spaces, tabs and line ends around a pasted path are dropped, and the result is the bare path.
  auto ok = tl::validate_runner_exe("  \t" + game + " \n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, game);

  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> refused = {
      {" \t ", "Set your DirectX 12 runner executable path in Settings first."},
      {(dir / "missing.exe").string(),
       "Configured runner executable was not found: " + (dir / "missing.exe").string()},
      {(dir / "folder.exe").string(),
       "Configured runner executable was not found: " + (dir / "folder.exe").string()},
      {(dir / "console.exe").string(),
       "Selected file is a console PE binary, not a Windows DirectX 12 runner executable. "
       "Pick your PC runner/launcher .exe in Settings."},
  };
  for (const auto& c : refused) {
    auto r = tl::validate_runner_exe(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST(RunnerChecks, ConsolePeOverFixtureFiles) {
  tt::TempFolder dir("tovrik-pe");
  struct Case {
    const char* name;
    std::string bytes;
    bool console;
  };
  // Both damaged images start as one that counts as console, so a false result can only come from
  // the changed byte.
  std::string not_mz = tt::pe_image(128, 0x20B, 14);
  not_mz[0] = 'Z';
  std::string bad_signature = tt::pe_image(128, 0x20B, 14);
  // The signature at offset 128 is P, E and two zero bytes. Changing the third byte shows that all
  // of it is compared, not just the letters.
  bad_signature[128 + 2] = 'X';
  // Subsystem 14 counts as console and 3, a command-line program, does not. The short case has 63
  // bytes, one fewer than the DOS header that holds e_lfanew. The subsystem field ends 94 bytes
  // past e_lfanew: 4 for the signature, 20 for the file header and 70 into the optional header. So
  // 4096 - 94 just fits the bytes read, while 4096 - 93 ends at 4097. In 32 bits, 0xFFFFFFFF - 93
  // + 94 would wrap to 0 and seem to fit.
  const std::vector<Case> cases = {
      {"blank", "", false},
      {"short", std::string("MZ") + std::string(61, '\0'), false},
      {"not-mz", not_mz, false},
      {"bad-signature", bad_signature, false},
      {"bad-magic", tt::pe_image(128, 0x107, 14), false},
      {"pe32-gui", tt::pe_image(128, 0x10B, 2), false},
      {"pe32-cui", tt::pe_image(128, 0x10B, 3), false},
      {"pe32-console", tt::pe_image(128, 0x10B, 14), true},
      {"pe32plus-gui", tt::pe_image(128, 0x20B, 2), false},
      {"pe32plus-cui", tt::pe_image(128, 0x20B, 3), false},
      {"pe32plus-console", tt::pe_image(128, 0x20B, 14), true},
      // The header must lie within the 4096 bytes read, however long the file.
      {"header-at-read-end", tt::pe_image(4096 - 94, 0x20B, 14, 4096), true},
      {"header-past-read", tt::pe_image(4096 - 93, 0x20B, 14, 8192), false},
      {"header-past-file", tt::pe_image(1024 - 93, 0x20B, 14, 1024), false},
      // e_lfanew + 94 wraps round in 32 bits; it must not pass the bound.
      {"lfanew-near-2^32", tt::pe_image(0xFFFFFFFFu - 93, 0x20B, 14, 1024), false},
      {"lfanew-max", tt::pe_image(0xFFFFFFFFu, 0x20B, 14, 1024), false},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    tt::write_file(path, c.bytes);
    EXPECT_EQ(tl::is_console_pe(path.string()), c.console) << c.name;
  }
  // A path that cannot be read as a file is answered with false, not with an error.
  EXPECT_FALSE(tl::is_console_pe((dir / "absent").string()));
  EXPECT_FALSE(tl::is_console_pe(dir.path().string()));
}

TEST(RunnerChecks, LauncherFolderEvidence) {
  struct Case {
    const char* what;
    const char* runner;
    // Paths are relative to the game folder and may lie in a subfolder.
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool launcher;
  };
  // A runner named as a launcher, installer or updater, in any letter case, still needs evidence
  // beside it, and bin, bins or mods count only as folders. Other runner names need stronger
  // signs, such as app.asar or an engines folder. D3D12Core.dll, beside the runner or in D3D12,
  // outweighs those signs for an ordinary name but not for a launcher or updater name.
  const std::vector<Case> cases = {
      {"plain game folder", "Game.exe", {"data.pak"}, {"bin"}, false},
      {"named launcher with bin", "MyLauncher.EXE", {}, {"bin"}, true},
      {"named launcher with mods", "game_launcher.exe", {}, {"mods"}, true},
      {"named launcher with bins", "Installer.exe", {}, {"bins"}, true},
      {"named launcher, no evidence", "MyLauncher.exe", {"data.pak"}, {"data"}, false},
      {"named launcher, mods is a file", "MyLauncher.exe", {"mods"}, {}, false},
      {"app.asar", "Game.exe", {"resources/app.asar"}, {}, true},
      {"engines folder", "Game.exe", {}, {"engines"}, true},
      {"_internal folder", "Game.exe", {}, {"_internal"}, true},
      {"webview loader", "Game.exe", {"WebView2Loader.dll"}, {}, true},
      {"webview loader inside _internal", "Game.exe", {"_internal/WebView2Loader.dll"}, {}, true},
      {"chrome pak", "Game.exe", {"chrome_100_percent.pak"}, {}, true},
      {"engine dll clears an unnamed runner", "Game.exe", {"D3D12Core.dll", "resources/app.asar"}, {}, false},
      {"engine dll in D3D12 clears too", "Game.exe", {"D3D12/D3D12Core.dll"}, {"engines"}, false},
      {"engine dll does not clear an updater", "GameUpdater.exe",
       {"D3D12Core.dll", "resources/app.asar"}, {}, true},
      {"engine dll does not clear a named launcher with bin", "Launcher.exe", {"D3D12Core.dll"}, {"bin"}, true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, since evidence left by an earlier case would change the
    // answer.
    tt::TempFolder dir("tovrik-launcher-folder");
    for (const auto& f : c.files) tt::write_file(dir / f, "x");
    for (const auto& f : c.folders) fs::create_directories(dir / f);
    tt::write_file(dir / c.runner, "MZ");
    EXPECT_EQ(tl::looks_like_launcher_folder(dir.path().string(), (dir / c.runner).string()), c.launcher)
        << c.what;
  }
}

TEST(RunnerChecks, MarkerDetection) {
  tt::TempFolder dir("tovrik-marker");
  // Widens ASCII text to little-endian UTF-16 by putting a zero byte after each character.
  auto utf16 = [](std::string_view s) {
    std::string out;
    // The braces matter: they build a string of two characters, where parentheses would take c as
    // a repeat count.
    for (char c : s) out += std::string{c, '\0'};
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool own;
  };
  // Padding that keeps a marker away from the start or end of the file, so finding it takes a
  // search through the contents.
  const std::string filler(300, '\x90');
  // Markers match by exact case and may touch either end of the file. Some count only as plain
  // bytes: tovrikStuff is not accepted in UTF-16. The cut marker lacks its last letter at the end
  // of the file, so a partial match there must not count.
  const std::vector<Case> cases = {
      {"ascii-marker", filler + "TovrikDX12ProxyMarker" + filler, true},
      {"ascii-data-folder", filler + "tovrikStuff", true},
      {"ascii-log-name", "tovrik_proxy.log" + filler, true},
      {"ascii-entry", filler + "tovrik_proxy_entry" + filler, true},
      {"ascii-product", filler + "Tovrik Online" + filler, true},
      {"utf16-proxy", filler + utf16("tovrik_dx12_proxy") + filler, true},
      {"utf16-product", filler + utf16("Tovrik DX12") + filler, true},
      {"capitals-only", filler + "TOVRIKSTUFF" + filler, false},
      {"utf16-of-ascii-only-marker", filler + utf16("tovrikStuff") + filler, false},
      {"cut-marker", filler + "TovrikDX12ProxyMarke", false},
      {"empty", "", false},
      {"foreign", tt::foreign_dll(), false},
  };
  for (const auto& c : cases) {
    tt::write_file(dir / c.name, c.bytes);
    EXPECT_EQ(tl::is_own_proxy_dll((dir / c.name).string()), c.own) << c.name;
  }
  EXPECT_FALSE(tl::is_own_proxy_dll((dir / "absent.dll").string()));
  EXPECT_FALSE(tl::is_own_proxy_dll(dir.path().string()));
}

// A FIFO where a game file should be holds nothing up: the checks read it
// as no file, and staging from it fails at once.
TEST(RunnerChecks, AFifoInTheGameFolderHoldsNothingUp) {
  tt::TempFolder dir("tovrik-runner");
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does.
  const std::string fifo = (dir / "Game.exe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tl::is_console_pe(fifo));
  EXPECT_FALSE(tl::is_own_proxy_dll(fifo));
  const auto staged = tovrik::platform::replace_with_copy(fifo, (dir / "dxgi.dll").string());
  ASSERT_FALSE(staged.ok());
  // The refusal rests on the kind of file, not on a failed read.
  EXPECT_EQ(staged.error().chain(), "reading " + fifo + ": not a regular file");
  // The failed copy must leave no file under the target name, not even an empty one.
  EXPECT_FALSE(fs::exists(dir / "dxgi.dll"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
