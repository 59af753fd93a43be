// The worker loop's timers and the start-up steps it completes: ticks, the
// idle time-out, the autosave and the final save, and start-up failures with
// their context chains.
#include <gtest/gtest.h>

#include <thread>

#include "server/db/players.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/paths.h"

namespace tovrik::testing {
namespace {

// The timer tests each start a server with just the settings they need, join clients and watch the
// worker from outside, through the datagrams the clients receive or the player row in the
// database. The start-up test instead runs the server process on prepared bad paths and checks its
// exit status and output. Polling loops have deadlines, so an event that never comes fails the
// test instead of hanging it.
TEST(Worker, TickAboutOnceASecondWithTheElapsedTime) {
  TestServer server({.resources = {{"ticker", R"(
on("tick", function(dt) players.broadcast(string.format("tick %.3f", dt)) end)
)"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto client = server.joined_client("uid-t", "T");
  ASSERT_TRUE(client);
  std::vector<double> dts;
  while (dts.size() < 3) {
    auto line = client->receive_chat(2500ms);
    ASSERT_TRUE(line) << "no tick within 2.5 s";
    // Skips the five characters of "tick ", so "tick 1.003" gives 1.003.
    dts.push_back(std::stod(line->text.substr(5)));
  }
  for (double dt : dts) {
    EXPECT_GE(dt, 1.0);
    EXPECT_LT(dt, 1.5);
  }
}

TEST(Worker, IdleSessionsTimeOutActiveOnesStay) {
  TestServer server({.toml = {{"peer_timeout_secs", "5"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto idle = server.joined_client("uid-idle", "Idle");
  auto active = server.joined_client("uid-active", "Active");
  ASSERT_TRUE(idle && active);
  // Taken while the session is live, to match against the id in the leave message later.
  const std::uint32_t idle_id = idle->session_id();

  std::optional<ReceivedJoinReply> ended;
  const auto deadline = std::chrono::steady_clock::now() + 9s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // One loop serves both players: the active one speaks at least about twice a second, well
    // inside the 5 s time-out, while the idle one only listens. Without this send both sessions
    // would fall silent.
    active->send_state(make_state("Active", {1, 2, 3}));
    ended = idle->receive_join_reply(500ms);
  }
  ASSERT_TRUE(ended) << "the idle session was not dropped";
  EXPECT_EQ(ended->reply.text, "Connection timed out");
  auto notice = idle->receive_game(tvcp::Notice::kNumber, 1s);
  ASSERT_TRUE(notice);
  EXPECT_EQ(std::get<tvcp::Notice>(notice->body), (tvcp::Notice{"Disconnected", "Connection timed out"}));

  // The active player stays and hears that the idle one left.
  auto leave = active->receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKindLeave); }, 1s);
  ASSERT_TRUE(leave);
  EXPECT_EQ(tvcp::decode_player_state(*leave)->session_id, idle_id);
  // A timed-out player may come back at once.
  auto back = server.client();
  auto reply = back->join("uid-idle", "Idle");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
}

TEST(Worker, AutosaveAndTheFinalSave) {
  TestServer server({.toml = {{"autosave_secs", "5"}}, .file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto client = server.joined_client("uid-saved", "Saved");
  ASSERT_TRUE(client);
  client->send_state(make_state("Saved", {123, 45, 6}));

  auto saved_x = [&]() -> double {
    // Opened anew for each poll. A failed read or a missing row gives -1, which is not 123, so the
    // caller simply polls again.
    Database db = server.open_database();
    auto row = fetch_player(db, "uid-saved");
    return row.ok() && row->has_value() ? (*row)->last_x : -1;
  };
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (saved_x() != 123 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(250ms);
  EXPECT_EQ(saved_x(), 123) << "no autosave within 8 s";

  // Stopping saves once more.
  client->send_state(make_state("Saved", {7, 8, 9}));
  // A datagram brings no confirmation, so the server gets a moment to take in the new position
  // before it is told to stop. The position differs from the autosaved one in all three
  // coordinates, so the old row cannot pass the checks below.
  std::this_thread::sleep_for(100ms);
  auto exit = server.stop();
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, exited_with(0));
  Database db = server.open_database();
  auto row = fetch_player(db, "uid-saved");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->last_x, 7);
  EXPECT_EQ((*row)->last_y, 8);
  EXPECT_EQ((*row)->last_z, 9);
}

TEST(Worker, StartupFailuresCarryTheirContext) {
  struct Case {
    const char* what;
    std::string toml;
    std::string line;  // the start of the failure line
  } cases[] = {
      {"database folder is a file", "db_path = \"blocker/x.db\"",
       "[tovrik-server] startup failed: creating DB directory blocker: "},
      {"database path is a folder", "db_path = \"folder\"",
       "[tovrik-server] startup failed: opening SQLite database folder: "},
      {"database file is no database", "db_path = \"garbage.db\"", "[tovrik-server] startup failed: "},
      {"resources folder is a file", "resources_dir = \"blocker\"",
       "[tovrik-server] startup failed: reading resources dir blocker: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case. The paths in the settings are relative and resolve against it,
    // because it is the process's working directory.
    TempFolder dir("tovrik-startup");
    write_file(dir / "blocker", "");
    std::filesystem::create_directory(dir / "folder");
    write_file(dir / "garbage.db", std::string(4096, 'x'));
    // Port 0 lets the system pick a free port, so a port already in use cannot be the cause of the
    // failure.
    write_file(dir / "server.toml", "bind_addr = \"127.0.0.1:0\"\nmaster_relays = []\n" + c.toml + "\n");
    ServerProcessOptions options;
    options.args = {"--config", "server.toml"};
    options.working_dir = dir.path();
    ServerProcess process(options);
    auto exit = process.wait_exit(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, exited_with(1));
    auto err = process.err().all();
    ASSERT_EQ(err.size(), 1u);
    // With position 0, rfind tests for a prefix only. What follows the prefix is not compared, but
    // is printed on a mismatch.
    EXPECT_EQ(err[0].rfind(c.line, 0), 0u) << err[0];
    for (const auto& line : process.out().all())
      EXPECT_EQ(line.find("listening on"), std::string::npos) << "no banner after a failed start";
  }
}

}  // namespace
}  // namespace tovrik::testing
