// The server binary's start-up, console and shutdown, run as a child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/udp.h"
#include "proto/tvcp_state.h"
#include "server/db/players.h"
#include "tests/support/e2e/server_process.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/paths.h"

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using testing::exited_with;
using testing::ServerProcess;
using testing::ServerProcessOptions;
using testing::StdinMode;
using testing::test_server_toml;
using testing::write_file;

// Compared line by line with the whole standard output. The last entry is one long line made of
// two adjacent literals; a comma between them would turn it into two.
const std::vector<std::string> kUsage = {
    "tovrik-server v4.3.1 \u2014 Dedicated Multiplayer Server (SQLite + Lua 5.4)",
    "",
    "USAGE:",
    "  tovrik-server [OPTIONS]",
    "",
    "OPTIONS:",
    "  --config <PATH>    Path to server.toml (default: server.toml; auto-created if missing)",
    "  -h, --help         Show this help message",
    "",
    "CONSOLE COMMANDS (stdin):",
    "  status | players | say <msg> | kick <id> [reason] | ban <uid|id|name> [reason] | banip <ip|player> [reason] | "
    "unbanip <ip> | op/deop <target> | reload | stop",
};
const std::string kHintLine =
    "[tovrik-server] Type 'status', 'players', 'say <msg>', 'kick <id>', 'ban <uid|id|name>', 'banip <ip|player>', "
    "'unbanip <ip>', 'op/deop <target>', 'reload', or 'stop'.";
// Printed on every orderly end, by console word or by signal, so the tests use it as the mark of
// the stop path.
const std::string kShuttingDown = "[tovrik-server] shutting down cleanly (autosaving SQLite & unregistering)...";
const std::string kUnknown =
    "[console] Unknown command. Try: status, players, say, kick, ban, banip, unbanip, op, deop, reload, stop";

// Each test gets an empty folder of its own, which is also the server's working folder. Relative
// paths on the command line and the default server.toml therefore resolve inside it, and
// everything is removed afterwards.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir("tovrik-startup"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The empty last member leaves the program at its default, the server itself; the closed-pipe
  // test names a shell there instead.
  ServerProcessOptions options(std::vector<std::string> args, StdinMode mode = StdinMode::Pipe) {
    return ServerProcessOptions{std::move(args), dir_, mode, {}};
  }
  // Waits for the exit and returns every line of both streams.
  static void expect_exit(ServerProcess& p, int code) {
    auto status = p.wait_exit(20s);
    // A fatal failure here leaves only this helper, and the calling test goes on with its next
    // line.
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, exited_with(code)) << testing::describe(*status);
    // The process can be gone while its last output is still being read. Waiting for the end of
    // both streams makes later calls of all() complete.
    p.out().wait_finished(5s);
    p.err().wait_finished(5s);
  }

  // The console's own lines: its answers and the shutdown line.
  static std::vector<std::string> console_lines(ServerProcess& p) {
    // Leaves out the banner, the hint and any other output, so a test can compare the exact number
    // and order of console answers without knowing what else the server prints.
    std::vector<std::string> out;
    for (const std::string& l : p.out().all())
      if (l.rfind("[console]", 0) == 0 || l == kShuttingDown) out.push_back(l);
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(StartupTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> err;
  };
  // Arguments are taken from left to right, and the first one that settles the matter ends the
  // run: "--help --bogus" exits with 0, "--bogus --help" with 2. Options are case-sensitive,
  // "--config=x" is not accepted, and an empty argument counts as unknown. A missing config file
  // is no error when -h follows, because nothing is loaded before the whole line is read.
  const std::vector<Case> cases = {
      {{"--help"}, 0, {}},
      {{"-h"}, 0, {}},
      {{"--help", "--bogus"}, 0, {}},
      {{"--config", "missing/never.toml", "-h"}, 0, {}},
      {{"--bogus", "--help"}, 2, {"error: unknown argument: --bogus"}},
      {{"--config"}, 2, {"error: --config requires a file path"}},
      {{"--config=x.toml"}, 2, {"error: unknown argument: --config=x.toml"}},
      {{"-H"}, 2, {"error: unknown argument: -H"}},
      {{"--HELP"}, 2, {"error: unknown argument: --HELP"}},
      {{""}, 2, {"error: unknown argument: "}},
      {{"--config", "a.toml", "extra"}, 2, {"error: unknown argument: extra"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.args.front());
    ServerProcess p(options(tc.args));
    expect_exit(p, tc.code);
    // The usage text goes to standard output even for a bad command line; only the error line goes
    // to standard error.
    EXPECT_EQ(p.out().all(), kUsage);
    EXPECT_EQ(p.err().all(), tc.err);
  }
  // Nothing was created: neither the help nor a bad command line loads a file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(StartupTest, FirstStartWritesTheTemplateIntoNewFoldersAndRunsOnIt) {
  // The template binds every interface on the default port and names the
  // built-in relays: only inside the loopback-only network namespace.
  if (!testing::loopback_only()) GTEST_SKIP() << "needs the loopback-only network namespace";
  ServerProcess p(options({"--config", "conf/a/server.toml"}));
  auto listening = p.wait_listening();
  ASSERT_TRUE(listening.has_value());
  EXPECT_EQ(*listening, "0.0.0.0:27025");
  // The hint follows the banner, so once it has arrived the copy of the lines taken next holds
  // both.
  ASSERT_TRUE(p.out().wait_for([](const std::string& l) { return l == kHintLine; }, 5s).has_value());
  const auto lines = p.out().all();
  const auto banner = std::find(lines.begin(), lines.end(),
                                "[tovrik-server] v4.3.1 listening on 0.0.0.0:27025 \u2014 'Tovrik Dedicated Server' "
                                "(max_players=32, password=false, relays=3, db='data/tovrik_server.db', "
                                "resources='resources' [])");
  ASSERT_NE(banner, lines.end());
  // The banner could be the last line, so the position after it is checked before it is read.
  ASSERT_NE(banner + 1, lines.end());
  EXPECT_EQ(*(banner + 1), kHintLine);
  // The written file must equal the golden file byte for byte, so a change to the template needs
  // the same change there, and in the banner values above if it touches them.
  EXPECT_EQ(testing::read_file(dir_ / "conf/a/server.toml"),
            testing::read_file(testing::source_dir() / "tests/golden/server.toml"));
  p.send_line("stop");
  expect_exit(p, 0);
  EXPECT_TRUE(p.err().all().empty());
}

TEST_F(StartupTest, LaterConfigOptionWinsAndBannerShowsTheSettings) {
  // A server that read this file would fail to start, so a successful start proves that only the
  // last --config is loaded.
  write_file(dir_ / "x.toml", "this is not TOML");
  // Each value shows one rule in the banner: the name loses its outer blanks, 100 players are cut
  // to 64, a password of blanks counts as none, and the blank relay is dropped, leaving 2 of 3.
  // The database path is shown as written, capitals included.
  write_file(dir_ / "y.toml", test_server_toml({{"name", "\"  Night Owls \""},
                                                {"max_players", "100"},
                                                {"password", "\"   \""},
                                                {"master_relays", "[\"127.0.0.1:9\", \"  \", \"[::1]:9\"]"},
                                                {"db_path", "\":MEMORY:\""},
                                                {"resources_dir", "\"res/lua\""}}));
  // Unlike the password of blanks only, this one has text between its blanks and counts as set.
  write_file(dir_ / "z.toml", test_server_toml({{"password", "\" pw \""}}));
  struct Case {
    std::vector<std::string> args;
    std::string banner_tail;  // after the address
  };
  const std::vector<Case> cases = {
      {{"--config", "x.toml", "--config", "y.toml"},
       " \u2014 'Night Owls' (max_players=64, password=false, relays=2, db=':MEMORY:', resources='res/lua' [])"},
      {{"--config", "z.toml"},
       " \u2014 'Tovrik Dedicated Server' (max_players=32, password=true, relays=0, db=':memory:', resources='resources' "
       "[])"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.args.back());
    ServerProcess p(options(tc.args));
    auto listening = p.wait_listening();
    ASSERT_TRUE(listening.has_value());
    // rfind with start position 0 looks for the prefix at the beginning only; the 0 it returns is
    // a position and not a count.
    EXPECT_EQ(listening->rfind("127.0.0.1:", 0), 0u);
    auto port = ServerProcess::port_of(*listening);
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, 0) << "port 0 shows the port the system chose";
    const auto lines = p.out().all();
    // The configured port is 0, so the expected banner is put together from the address the server
    // reported.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[tovrik-server] v4.3.1 listening on " + *listening + tc.banner_tail),
              lines.end());
    p.send_line("stop");
    expect_exit(p, 0);
  }
}

TEST_F(StartupTest, ConfigurationFailuresExitWithOne) {
  write_file(dir_ / "bad.toml", "name = = 3\n");
  // The byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The file is therefore
  // refused while it is read, before any TOML parsing, as the expected prefix shows.
  write_file(dir_ / "utf8.toml", "name = \"\xc3\x28\"\n");
  // The syntax is valid but the type is wrong; this is reported as a parsing error, and so is the
  // empty db_path below.
  write_file(dir_ / "type.toml", "public = \"yes\"\n");
  write_file(dir_ / "nodb.toml", "db_path = \"\"\n");
  struct Case {
    std::string path;
    std::string err_prefix;
  };
  // The last path treats the regular file bad.toml as a folder. Such a path can be neither read
  // nor created, so the template for a missing file does not help and the start fails.
  const std::vector<Case> cases = {
      {"bad.toml", "[tovrik-server] failed to load bad.toml: parsing TOML config bad.toml: "},
      {"utf8.toml", "[tovrik-server] failed to load utf8.toml: reading config utf8.toml: "},
      {"type.toml", "[tovrik-server] failed to load type.toml: parsing TOML config type.toml: "},
      {"nodb.toml", "[tovrik-server] failed to load nodb.toml: parsing TOML config nodb.toml: "},
      {"bad.toml/server.toml",
       "[tovrik-server] failed to load bad.toml/server.toml: reading config bad.toml/server.toml: "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.path);
    ServerProcess p(options({"--config", tc.path}));
    expect_exit(p, 1);
    EXPECT_TRUE(p.out().all().empty());
    auto err = p.err().all();
    // Exactly one line is expected. Its end comes from the parser or the system, so only its
    // presence is checked and not its wording.
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind(tc.err_prefix, 0), 0u) << err[0];
    EXPECT_GT(err[0].size(), tc.err_prefix.size()) << "the cause follows";
  }
}

TEST_F(StartupTest, PortInUseFailsWithTheContextChain) {
  // Port 0 lets the system pick a free port. The socket lives until the end of the test, so the
  // port stays taken while the server tries to bind it.
  auto taken = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0"));
  ASSERT_TRUE(taken.ok());
  const std::string addr = taken->local_addr()->to_string();
  // The blanks around the address are part of the test: the server must strip them, since the
  // expected error shows the address without them.
  write_file(dir_ / "server.toml", test_server_toml({{"bind_addr", "\" " + addr + " \""}}));
  // Without --config the server reads server.toml from its working folder.
  ServerProcess p(options({}));
  expect_exit(p, 1);
  EXPECT_TRUE(p.out().all().empty());
  // The cause is taken from strerror, so the expected text follows the wording of the system the
  // test runs on.
  EXPECT_EQ(p.err().all(), std::vector<std::string>{"[tovrik-server] startup failed: binding dedicated UDP socket on " +
                                                    addr + ": " + std::strerror(EADDRINUSE)});

  // A bind address that names no address of any kind.
  write_file(dir_ / "server.toml", test_server_toml({{"bind_addr", "\"no-port-here\""}}));
  ServerProcess q(options({}));
  expect_exit(q, 1);
  EXPECT_EQ(q.err().all(), std::vector<std::string>{"[tovrik-server] startup failed: binding dedicated UDP socket on "
                                                    "no-port-here: invalid socket address"});
}

TEST_F(StartupTest, ConsoleAnswersOnlyWhatItDoesNotUnderstand) {
  write_file(dir_ / "server.toml", test_server_toml());
  ServerProcess p(options({}));
  ASSERT_TRUE(p.wait_listening().has_value());
  // Blank lines are silent; known commands go to the worker without an answer
  // here; a line that is not UTF-8 is dropped; a last line may lack its end.
  p.write_stdin("\n   \t\r\nkick 7x\n\xff\xfe bogus\nnonsense words\n");
  // The first answer is for "kick 7x": the word is known but 7x is no id, so the line is treated
  // like an unknown command.
  auto unknown = p.out().wait_for([](const std::string& l) { return l.rfind("[console]", 0) == 0; }, 5s);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, kUnknown);
  // Leading blanks, mixed case and a further word do not keep this from being a stop. The line has
  // no newline, so closing the input is what completes it.
  p.write_stdin("  StOp now");
  p.close_stdin();
  expect_exit(p, 0);
  // One answer for "kick 7x", one for "nonsense words"; the bad line left no trace.
  EXPECT_EQ(console_lines(p), (std::vector<std::string>{kUnknown, kUnknown, kShuttingDown}));
  EXPECT_TRUE(p.err().all().empty());
}

TEST_F(StartupTest, EveryStopWordShutsDownCleanly) {
  write_file(dir_ / "server.toml", test_server_toml());
  // The capitals in "EXIT" check that the stop words match in any case.
  for (const char* word : {"stop", "quit", "EXIT"}) {
    SCOPED_TRACE(word);
    ServerProcess p(options({}));
    ASSERT_TRUE(p.wait_listening().has_value());
    p.send_line(word);
    // Lines after the stop are never read.
    p.send_line("nonsense");
    expect_exit(p, 0);
    // Had "nonsense" been read, the unknown-command answer would stand next to the shutdown line.
    EXPECT_EQ(console_lines(p), std::vector<std::string>{kShuttingDown});
  }
}

TEST_F(StartupTest, EndedInputKeepsTheServerServingUntilASignal) {
  write_file(dir_ / "server.toml", test_server_toml());
  struct Case {
    StdinMode mode;
    int signal;
  };
  // Three ways of having no input: the null device, a descriptor closed from the start, and a pipe
  // that is closed right after the start. In none of them may the end of input be taken for a
  // stop.
  for (const Case& tc : {Case{StdinMode::Null, SIGTERM}, Case{StdinMode::Closed, SIGINT}, Case{StdinMode::Pipe, SIGTERM}}) {
    SCOPED_TRACE(static_cast<int>(tc.mode));
    ServerProcess p(options({}, tc.mode));
    p.close_stdin();
    auto listening = p.wait_listening();
    ASSERT_TRUE(listening.has_value());
    // An exit can only be ruled out by waiting, so each of the three cases takes at least 1.5
    // seconds.
    EXPECT_FALSE(p.wait_exit(1500ms).has_value()) << "the server must keep running";
    // Its socket is still bound.
    auto again = platform::UdpSocket::bind(*platform::SocketAddr::parse(*listening));
    EXPECT_FALSE(again.ok());
    EXPECT_TRUE(console_lines(p).empty()) << "nothing printed by the console";
    // With the input ended, a signal is the remaining way to stop the server, and it must lead to
    // the same shutdown line and exit code as the word "stop".
    p.signal(tc.signal);
    expect_exit(p, 0);
    EXPECT_EQ(console_lines(p), std::vector<std::string>{kShuttingDown});
  }
}

TEST_F(StartupTest, ShutdownSignalsWhileReadingTakeTheStopPath) {
  write_file(dir_ / "server.toml", test_server_toml());
  // Here the input pipe stays open, so the signal arrives while the console is still waiting for a
  // line.
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signo);
    ServerProcess p(options({}));
    ASSERT_TRUE(p.wait_listening().has_value());
    p.signal(signo);
    // By default each of these signals would kill the process. An exit code of 0 shows that the
    // server caught it and ended by itself.
    expect_exit(p, 0);
    EXPECT_EQ(console_lines(p), std::vector<std::string>{kShuttingDown});
    EXPECT_TRUE(p.err().all().empty());
  }
}

// A closed terminal or SSH session (SIGHUP) and SIGQUIT end the server as
// SIGTERM does: with the final save of every player.
TEST(ShutdownSignals, EverySignalSavesEveryPlayer) {
  for (int signo : {SIGHUP, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(signo);
    // The database must be a file: the one in memory would be gone with the process, and nothing
    // could be read back after the exit.
    testing::TestServer server({.file_database = true});
    ASSERT_TRUE(server.started()) << server.startup_error();
    std::vector<std::unique_ptr<testing::TestClient>> players;
    for (int i = 0; i < 3; ++i) {
      // Adding 100 keeps the number at three digits, so all UIDs have the same length. The same
      // expression finds the rows again below.
      players.push_back(server.joined_client(cat("5a7e0000000000000000000000000", 100 + i), cat("Saver", i)));
      ASSERT_TRUE(players.back());
    }
    // Each state has reached another player, so the server has taken it in.
    for (int i = 0; i < 3; ++i) {
      // The x values are 10, 20 and 30, so a row saved for the wrong player would be noticed. They
      // are exact as float and as double, which allows the plain equality check at the end.
      players[i]->send_state(testing::make_state(cat("Saver", i), {10.0f * static_cast<float>(i + 1), 20, 30}));
      // The next player in the circle watches: player 0 is seen by 1, and player 2 by 0. They
      // stand at most 20 units apart, near enough for a state to be relayed at once.
      auto& other = *players[(i + 1) % 3];
      ASSERT_TRUE(other.receive_matching([&](wire::ByteView d) {
        auto st = tvcp::decode_player_state(d);
        return st && st->session_id == players[i]->session_id();
      }));
    }
    // Nobody leaves first, so all three sessions are still open when the signal comes.
    server.process().signal(signo);
    auto status = server.process().wait_exit(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(0)) << testing::describe(*status);
    // Opened only after the exit, when the server has finished writing.
    Database db = server.open_database();
    for (int i = 0; i < 3; ++i) {
      auto row = fetch_player(db, cat("5a7e0000000000000000000000000", 100 + i));
      // ok() tells that the query worked and has_value() that a row was found. Both are needed
      // before the row is read.
      ASSERT_TRUE(row.ok() && row->has_value()) << i;
      EXPECT_EQ((*row)->last_x, 10.0 * (i + 1)) << "player " << i << " not saved";
    }
  }
}

TEST_F(StartupTest, ClosedOutputPipeDoesNotEndTheServer) {
  // In the shell line below, $0 is the argument after the script, here the server binary. The
  // parentheses keep the server and the echo together on the left of the pipe, whose reader `true`
  // ends at once.
  write_file(dir_ / "server.toml", test_server_toml());
  // The server's standard output goes to a reader that is already gone;
  // the shell reports the server's exit code on standard error.
  ServerProcess p(ServerProcessOptions{
      {"-c", "(\"$0\" --config server.toml; echo \"server exit $?\" >&2) | true", testing::server_binary()},
      dir_,
      StdinMode::Pipe,
      "/bin/sh"});
  // The server's output is lost in the pipe, so there is no listening line to wait for. The pause
  // gives the server time to start and the reader time to end.
  std::this_thread::sleep_for(500ms);
  p.send_line("unknown words");  // answered into the closed pipe
  p.send_line("status");
  p.send_line("stop");
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
  // shell would then report 141, which is 128 plus signal 13, instead of 0.
  auto done = p.err().wait_for([](const std::string& l) { return l.rfind("server exit", 0) == 0; }, 20s);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, "server exit 0");
  // This is the exit code of the shell's pipeline, which comes from `true`. It says nothing about
  // the server; the line on standard error does.
  expect_exit(p, 0);
}

}  // namespace
}  // namespace tovrik
