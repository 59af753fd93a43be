// Resource discovery, manifests, entry-path safety, loading and reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "server/lua/events.h"
#include "server/lua/resources.h"
#include "tests/server/fixtures/lua_harness.h"

using namespace tovrik;
using tovrik::testing::LuaHarness;
using tovrik::testing::run_ok;
using tovrik::testing::run_error;
namespace fs = std::filesystem;

namespace {

// Order and duplicates are kept, so comparing the result also checks the load order.
std::vector<std::string> names(const std::vector<LoadedResource>& list) {
  std::vector<std::string> out;
  for (const LoadedResource& r : list) out.push_back(r.name);
  return out;
}

// Returns a copy made under the mutex, so the tests can compare it after the lock is released.
std::vector<LoadedResource> state_list(LuaHarness& h) {
  std::lock_guard<std::mutex> lock(h.state()->mutex);
  return h.state()->state.resources;
}

// Plants a list that no load produced, which lets a test tell whether a later load replaced it or
// left it alone.
void set_state_list(LuaHarness& h, std::vector<LoadedResource> list) {
  std::lock_guard<std::mutex> lock(h.state()->mutex);
  h.state()->state.resources = std::move(list);
}

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. After a
// failure the caller goes on with an empty list.
std::vector<LoadedResource> load_ok(LuaHarness& h) {
  Result<std::vector<LoadedResource>> r = lua::load_resources(h.runtime());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().chain());
  return r.ok() ? *r : std::vector<LoadedResource>{};
}

}  // namespace

TEST(LuaResources, EntryPathSafety) {
  struct Case {
    const char* entry;
    bool safe;
  } cases[] = {
      {"server.lua", true},           {"scripts/main.lua", true},
      {"./scripts\\main.lua", true},  {" server.lua", true},
      {"a//b.lua", true},             {"dir/C:x.lua", true},
      {"...lua", true},               {"", false},
      {"   ", false},                 {"../shared.lua", false},
      {"scripts/../main.lua", false}, {"scripts\\..\\main.lua", false},
      {"scripts/..", false},          {"/main.lua", false},
      {"\\main.lua", false},          {"C:main.lua", false},
      {"C:\\scripts\\main.lua", false}, {"c:/main.lua", false},
      {"\\\\host\\share\\main.lua", false}, {"\\\\?\\C:\\main.lua", false},
      {" /etc/passwd", false},
  };
  // Both slashes separate parts, and a part that is exactly ".." is refused even where the path
  // would stay inside the folder, while "...lua" is an ordinary name. A drive prefix counts only
  // at the start, so "dir/C:x.lua" passes. Leading blanks do not hide an absolute path, as "
  // /etc/passwd" shows.
  for (const Case& c : cases) EXPECT_EQ(lua::is_safe_entry_path(c.entry), c.safe) << c.entry;
}

TEST(LuaResources, ManifestKeysAndTypes) {
  struct Case {
    const char* text;
    bool valid;
    lua::ResourceManifest manifest;
  } cases[] = {
      {"", true, {}},
      {"name = 'x'\nversion = '2.0'\nauthor = 'me'\ndescription = 'd'\nentry = 'main.lua'\n"
       "enabled = false\nunknown = [1, 2]\n[other]\nkey = 1\n",
       true,
       {"x", "2.0", "me", "d", "main.lua", false}},
      {"name = ' spaced '", true, {" spaced ", "1.0.0", "", "", "server.lua", true}},
      {"version = 3", false, {}},
      {"enabled = 'no'", false, {}},
      {"entry = ['a']", false, {}},
      {"name.first = 'x'", false, {}},
      {"name = ", false, {}},
      {"name = 'a'\nname = 'b'", false, {}},
  };
  // A missing key gets its default, and unknown keys and tables are ignored. A known key of the
  // wrong type fails the whole manifest, and "name.first" is such a case because it makes name a
  // table. Blanks around a name survive parsing.
  for (const Case& c : cases) {
    Result<lua::ResourceManifest> r = lua::parse_resource_manifest(c.text, "resource.toml");
    // This has to be fatal, since the lines below read either the value or the error and only one
    // of them exists.
    ASSERT_EQ(r.ok(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(*r, c.manifest) << c.text;
    } else {
      EXPECT_FALSE(r.error().display().empty());
    }
  }
}

TEST(LuaResources, FoldersLoadInByteOrderAndTheListIsRecorded) {
  LuaHarness h;
  // The folders are created out of order on purpose. Byte order puts capitals first, so A and Zeta
  // come before a and b, and each script appends its folder name to a global that records the real
  // running order.
  for (const char* folder : {"b", "a", "A", "Zeta"}) {
    h.write_resource(folder, "", std::string("order = (order or '') .. '") + folder + " '");
  }
  h.write_file("", "loose.lua", "error('plain files are ignored')");
  h.write_file("onlyscript", "server.lua", "error('no manifest, not loaded')");
  // A directory with the manifest's name is not a manifest, so this folder is passed over.
  fs::create_directories(h.resources_dir() / "manifestdir" / "resource.toml");
  // A link to a folder counts as a folder.
  const fs::path outside = h.resources_dir().parent_path() / "linked-target";
  // The target lies beside the resources folder, so the link is the only way the loader can reach
  // it.
  fs::create_directories(outside);
  std::ofstream(outside / "resource.toml") << "name = 'linked'";
  std::ofstream(outside / "server.lua") << "order = (order or '') .. 'linked '";
  fs::create_directory_symlink(outside, h.resources_dir() / "c-link");

  ::testing::internal::CaptureStdout();
  const std::vector<LoadedResource> loaded = load_ok(h);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // The link sorts by its own name, c-link, after b, but is listed under the name from its
  // manifest.
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"A", "Zeta", "a", "b", "linked"}));
  EXPECT_EQ(run_ok(h, "return order"), "A Zeta a b linked ");
  EXPECT_EQ(state_list(h), loaded);
  // An empty manifest takes the folder name as its name and defaults for the rest.
  EXPECT_EQ(loaded[0], (LoadedResource{"A", "1.0.0", "", "", "server.lua"}));
  // Success lines go to the history only.
  EXPECT_EQ(h.history_matching("[lua] loaded resource 'A' v1.0.0 (server.lua)").size(), 1u);
  // Failures are printed, so empty output also shows that the loose file, the folder without a
  // manifest and the directory named resource.toml were ignored without complaint.
  EXPECT_EQ(printed, "");
}

TEST(LuaResources, MissingFolderEmptiesTheList) {
  LuaHarness h;
  set_state_list(h, {LoadedResource{"stale", "1", "", "", "server.lua"}});
  // The harness has not created the folder. A missing folder counts as having no resources, which
  // is a success, so the stale entry must go.
  EXPECT_TRUE(load_ok(h).empty());
  EXPECT_TRUE(state_list(h).empty());
}

TEST(LuaResources, UnlistableFolderIsAnErrorAndLeavesTheList) {
  LuaHarness h;
  fs::create_directories(h.resources_dir().parent_path());
  // A regular file at the folder's path exists but cannot be listed, which makes this a failure
  // and not the missing-folder case.
  std::ofstream(h.resources_dir()) << "not a folder";
  const std::vector<LoadedResource> before{LoadedResource{"kept", "1", "", "", "server.lua"}};
  set_state_list(h, before);
  Result<std::vector<LoadedResource>> r = lua::load_resources(h.runtime());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "reading resources dir " + h.resources_dir().string());
  // The chain must say more than the top message, so the cause from the file system is not lost.
  EXPECT_NE(r.error().chain(), r.error().display());
  EXPECT_EQ(state_list(h), before);
}

TEST(LuaResources, FailuresAreLoggedAndSkipped) {
  LuaHarness h(10000, 64);
  const std::string dir = h.resources_dir().string();
  h.write_file("badutf8", "resource.toml", "name = '\xff'");
  h.write_resource("badtoml", "name = ", "x = 1");
  h.write_resource("badtype", "enabled = 'yes'", "x = 1");
  // The entry path is unacceptable too, yet no line about it is expected: a disabled resource is
  // dropped before its entry is looked at.
  h.write_resource("disabled", "enabled = false\nentry = '../escape.lua'", "error('never runs')");
  h.write_resource("unsafe", "name = 'u'\nentry = '../escape.lua'", "");
  // The path check accepts the leading blank, but the file is opened under the exact name, blank
  // included, and that file does not exist.
  h.write_resource("noscript", "entry = ' server.lua'", "error('the spaced name is another file')");
  h.write_resource("binary", "", "");
  h.write_resource("broken", "name = 'broken'",
                   "on('tick', function() broken_handler_ran = true end)\nerror('late failure')");
  h.write_resource("loop", "", "while true do end");
  // Uses about two thirds of the instruction limit: it loads only with a fresh budget.
  h.write_resource("next", "", "local x = 0 for i = 1, 1700 do x = x + i end");
  // Names need not be unique: both twins load and both are listed.
  h.write_resource("same1", "name = 'twin'", "");
  h.write_resource("same2", "name = 'twin'", "");
  const std::string dumped = *h.run("return string.dump(function() return 1 end)");
  // This overwrites the script written above with real precompiled code. Its bytes are not valid
  // UTF-8, so it is refused while being read and never reaches Lua. The escape resource below is
  // valid UTF-8 and gets as far as the Lua loader.
  h.write_file("binary", "server.lua", dumped);
  // Text mode refuses a chunk that merely looks precompiled.
  h.write_resource("escape", "", "\x1bLua return 1");

  ::testing::internal::CaptureStdout();
  const std::vector<LoadedResource> loaded = load_ok(h);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The resource right after the endless loop loads, so one script using up its instructions takes
  // nothing from the next.
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"next", "twin", "twin"}));

  struct Expected {
    std::string start;
    std::string contains;
  } expected[] = {
      {"[lua] invalid TOML in " + dir + "/badtoml/resource.toml: ", ""},
      {"[lua] invalid TOML in " + dir + "/badtype/resource.toml: ", "enabled"},
      {"[lua] failed reading " + dir + "/badutf8/resource.toml: ", "UTF-8"},
      {"[lua] failed reading script " + dir + "/binary/server.lua: ", "UTF-8"},
      {"[lua] error loading 'broken': broken/server.lua:2: late failure", ""},
      {"[lua] error loading 'escape': ", "attempt to load a binary chunk (mode is 't')"},
      {"[lua] error loading 'loop': ", "Lua instruction limit (10000) exceeded"},
      {"[lua] failed reading script " + dir + "/noscript/ server.lua: ", "No such file"},
      {"[lua] rejected unsafe entry path '../escape.lua' in resource 'u'", ""},
  };
  const std::vector<std::string> lines = h.history_matching("[lua]");
  std::vector<std::string> failures;
  for (const std::string& line : lines) {
    if (line.rfind("[lua] loaded resource", 0) != 0) failures.push_back(line);
  }
  // The exact count keeps the index into expected within bounds, and it shows that the disabled
  // resource logged nothing.
  ASSERT_EQ(failures.size(), std::size(expected));
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // The expected lines stand in byte order of the folder names, because failures are logged as
    // the loader reaches each folder.
    EXPECT_EQ(failures[i].rfind(expected[i].start, 0), 0u) << failures[i];
    // An empty text is found in any line, so those entries check only the start.
    EXPECT_NE(failures[i].find(expected[i].contains), std::string::npos) << failures[i];
    // Failures are printed as well.
    EXPECT_NE(printed.find(failures[i] + "\n"), std::string::npos) << failures[i];
  }
  // Work the failing script did before it failed stays.
  lua::EventArg tick[] = {1.0};
  lua::emit_event(h.runtime(), "tick", tick);
  // The resource named broken is missing from the loaded list, yet its handler is live: a failed
  // script is not rolled back.
  EXPECT_EQ(run_ok(h, "return tostring(broken_handler_ran)"), "true");
}

TEST(LuaResources, FolderNameStandsInForABlankName) {
  LuaHarness h;
  h.write_resource("spaces", "name = '   '", "");
  h.write_resource("padded", "name = ' p '\nversion = 'v2'\nauthor = 'a'\ndescription = 'd'", "");
  // Only a name made up of blanks is replaced by the folder name. " p " keeps its blanks, and the
  // version "v2" is taken as written.
  EXPECT_EQ(load_ok(h), (std::vector<LoadedResource>{{" p ", "v2", "a", "d", "server.lua"},
                                                     {"spaces", "1.0.0", "", "", "server.lua"}}));
}

TEST(LuaResources, ReloadReplacesTheStateAndItsHandlers) {
  LuaHarness h;
  h.write_resource("first", "", R"(
    on('tick', function() first_ticks = (first_ticks or 0) + 1 end)
    commands.register('old', 'old command', function() end))");
  load_ok(h);
  run_ok(h, "leftover = 'from the old state' clock_at_start = os.clock()");
  // Read before the reload, as the lower bound for the clock check at the end.
  const std::string clock_before = run_ok(h, "return os.clock()");

  // The reload reads the folder again, so removing one resource and adding another shows whether
  // anything of the old set survives.
  fs::remove_all(h.resources_dir() / "first");
  h.write_resource("second", "", "on('tick', function() second_ticks = (second_ticks or 0) + 1 end)");
  Result<std::vector<LoadedResource>> reloaded = lua::reload_lua_runtime(h.runtime());
  ASSERT_TRUE(reloaded.ok()) << reloaded.error().chain();
  EXPECT_EQ(names(*reloaded), std::vector<std::string>{"second"});
  EXPECT_EQ(names(state_list(h)), std::vector<std::string>{"second"});

  lua::EventArg tick[] = {1.0};
  lua::emit_event(h.runtime(), "tick", tick);
  // The four parts show that the old handler is gone, the new one ran once, globals were not
  // carried over and the old command is no longer registered.
  EXPECT_EQ(run_ok(h, "return tostring(first_ticks) .. ' ' .. tostring(second_ticks) .. ' ' .. "
                      "tostring(leftover) .. ' ' .. #commands.list()"),
            "nil 1 nil 0");
  // os.clock counts from the worker's start, not from the reload.
  EXPECT_GE(std::stod(run_ok(h, "return os.clock()")), std::stod(clock_before));
}

TEST(LuaResources, FailedReloads) {
  // A state that cannot be made: the old one stays in service with its list.
  {
    LuaHarness h;
    h.write_resource("kept", "", "on('tick', function() ticks = (ticks or 0) + 1 end)");
    load_ok(h);
    const std::uint64_t limit = h.runtime().memory_limit_bytes;
    // 512 bytes are too few for a new Lua state, so the reload fails before it touches the old
    // one.
    h.runtime().memory_limit_bytes = 512;
    Result<std::vector<LoadedResource>> r = lua::reload_lua_runtime(h.runtime());
    // The limit is restored before the checks, because the old state goes on running under it.
    h.runtime().memory_limit_bytes = limit;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "initializing sandboxed Lua 5.4 VM: not enough memory");
    lua::EventArg tick[] = {1.0};
    lua::emit_event(h.runtime(), "tick", tick);
    // The count of 1 proves that the old state and its handler still answer events.
    EXPECT_EQ(run_ok(h, "return ticks"), "1");
    EXPECT_EQ(names(state_list(h)), std::vector<std::string>{"kept"});
  }
  // Loading fails after the old state was dropped: nothing of the old list
  // runs any more, so the list is emptied.
  {
    LuaHarness h;
    h.write_resource("gone", "", "on('tick', function() ticks = (ticks or 0) + 1 end)");
    load_ok(h);
    // With a file in place of the folder, the new state can be made but the listing fails, so the
    // error comes after the switch.
    fs::remove_all(h.resources_dir());
    std::ofstream(h.resources_dir()) << "now a file";
    Result<std::vector<LoadedResource>> r = lua::reload_lua_runtime(h.runtime());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "reading resources dir " + h.resources_dir().string());
    // A plain load that fails this way keeps the list. After a reload the listed scripts no longer
    // exist, so keeping it would name resources that are not running.
    EXPECT_TRUE(state_list(h).empty());
    lua::EventArg tick[] = {1.0};
    lua::emit_event(h.runtime(), "tick", tick);
    // The fresh state has no tick handler, so the raise calls nothing and ticks was never set.
    EXPECT_EQ(run_ok(h, "return tostring(ticks)"), "nil");
  }
}
