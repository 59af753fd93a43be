// Files a hostile neighbour of the operator can put where the server reads:
// a server.toml nested beyond the TOML reader's stack, resource manifests and
// entry scripts that are nested too deeply, too large, a FIFO or a link to a
// device. The server refuses each with a line and serves on, also through a
// console reload with players online, whose positions are then saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/db/players.h"
#include "server/lua/resources.h"
#include "server/toml_nesting.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

std::string deep_header(int levels) {
  std::string out = "[a";
  for (int i = 1; i < levels; ++i) out += ".a";
  return out + "]\n";
}

TEST(HostileFiles, ServerTomlNestedTooDeeplyEndsTheStartWithAnError) {
  TempFolder dir("tovrik-deep-toml");
  write_file(dir / "server.toml", test_server_toml() + deep_header(50'000));
  ServerProcess process({.args = {"--config", "server.toml"}, .working_dir = dir.path(), .stdin_mode = StdinMode::Pipe, .binary = {}});
  auto status = process.wait_exit(15s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, exited_with(1)) << describe(*status);
  EXPECT_TRUE(process.err().wait_for(
      [](const std::string& l) {
        return l.rfind("[tovrik-server] failed to load server.toml: parsing TOML config server.toml: ", 0) == 0 &&
               l.find(kTomlTooDeep) != std::string::npos;
      },
      1s));
}

// One resource folder of each kind, next to one good resource.
void write_hostile_resources(const fs::path& dir) {
  const fs::path res = dir / "resources";
  auto folder = [&](const std::string& name, const std::string& manifest) {
    fs::create_directories(res / name);
    if (!manifest.empty()) write_file(res / name / "resource.toml", manifest);
    return res / name;
  };
  folder("deep_manifest", "name = \"deep\"\n" + deep_header(50'000));
  fs::create_symlink("/dev/zero", folder("zero_script", "name = \"zero\"\n") / "server.lua");
  ASSERT_EQ(::mkfifo((folder("fifo_script", "name = \"fifo\"\n") / "server.lua").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder("fifo_manifest", "") / "resource.toml").c_str(), 0600), 0);
  // Regular files past the bounds, sparse: the size alone refuses them.
  const fs::path big = folder("big_script", "name = \"big\"\n") / "server.lua";
  write_file(big, "");
  fs::resize_file(big, 300u * 1024 * 1024);
  const fs::path big_manifest = folder("big_manifest", "") / "resource.toml";
  write_file(big_manifest, "name = \"bigm\"\n");
  fs::resize_file(big_manifest, lua::kMaxManifestBytes + 1);
}

// How often the "[lua] ..." line about one resource folder came.
int logged(ServerProcess& p, const std::string& start, const std::string& part) {
  return p.out().count(
      [&](const std::string& l) { return l.rfind(start, 0) == 0 && l.find(part) != std::string::npos; });
}

TEST(HostileFiles, UnreadableResourcesAreRefusedAndReloadWithPlayersOnlineKeepsTheirPositions) {
  TestServer server({.resources = {{"good", "on('tick', function() end)\n"}},
                     .file_database = true,
                     .prepare_folder = write_hostile_resources});
  ASSERT_TRUE(server.started()) << server.startup_error();

  auto check_lines = [&](int times) {
    ServerProcess& p = server.process();
    EXPECT_EQ(logged(p, "[lua] invalid TOML in ", std::string("deep_manifest/resource.toml: ") + std::string(kTomlTooDeep)), times);
    EXPECT_EQ(logged(p, "[lua] failed reading script ", "zero_script/server.lua: not a regular file"), times);
    EXPECT_EQ(logged(p, "[lua] failed reading script ", "fifo_script/server.lua: not a regular file"), times);
    EXPECT_EQ(logged(p, "[lua] failed reading ", "fifo_manifest/resource.toml: not a regular file"), times);
    EXPECT_EQ(logged(p, "[lua] failed reading script ", "big_script/server.lua: larger than 16777216 bytes"), times);
    EXPECT_EQ(logged(p, "[lua] failed reading ", "big_manifest/resource.toml: larger than 1048576 bytes"), times);
  };
  check_lines(1);
  server.console("status");
  EXPECT_TRUE(server.process().out().wait_for(
      [](const std::string& l) { return l.rfind("[status] ", 0) == 0 && l.find("resources=[good]") != std::string::npos; },
      5s));

  auto a = server.joined_client("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Alice");
  auto b = server.joined_client("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Bob");
  ASSERT_TRUE(a && b);
  a->send_state(make_state("Alice", {123.0f, 456.0f, 30.0f}));
  ASSERT_TRUE(b->receive_matching([&](wire::ByteView d) {
    auto s = tvcp::decode_player_state(d);
    return s && s->session_id == a->session_id();
  }));

  // The reload reads every folder again: the same refusals, and on it goes.
  server.console("reload");
  EXPECT_TRUE(server.process().out().wait_for(
      [](const std::string& l) { return l == "[reload] reloaded 1 Lua resource(s)."; }, 15s));
  check_lines(2);
  EXPECT_TRUE(answers_ping(server, 7));

  auto stopped = server.stop(15s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, exited_with(0)) << describe(*stopped);
  Database db = server.open_database();
  auto row = fetch_player(db, "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->last_x, 123.0);
  EXPECT_EQ((*row)->last_y, 456.0);
}

}  // namespace
}  // namespace tovrik::testing
