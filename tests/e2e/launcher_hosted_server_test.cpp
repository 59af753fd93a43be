// The hosted server: the real tovrik-server started from the launcher's
// settings, its console in the log, commands, a clean stop; stand-in children
// for what the real server never does (bytes that are not UTF-8, ignoring
// "stop", dying); and the log's bound.
#include "launcher/host/hosted_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/host/server_toml.h"
#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/server_process.h"

namespace tovrik::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostFolder;
using testing::process_exists;
using testing::wait_for_console_line;
using testing::wait_for_console_prefix;

// Matches whole lines and does not wait, so it suits lines the launcher logs itself. Output that
// comes through the child's pipes is waited for first.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(HostedServer, RealServerStartsAnswersACommandAndStopsCleanly) {
  HostFolder folder;
  HostedServer host;
  const HostServerConfig config = folder.server_config();

  auto started = start_hosted_server(host, config);
  ASSERT_TRUE(started.ok()) << started.error().chain();
  ASSERT_TRUE(host.child);
  const pid_t pid = host.child.pid();
  EXPECT_TRUE(host.started_at.has_value());
  EXPECT_TRUE(poll_server_process(host));

  // server.toml where the settings say, readable by its owner only.
  const fs::path toml = folder.dir() / "conf/server.toml";
  EXPECT_EQ(testing::read_file(toml), render_server_toml(config));
  struct stat st {};
  ASSERT_EQ(::stat(toml.c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Copied without waiting: the start line has to be in the log by the time the start returns.
  const auto lines = host.console->copy_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[launcher] Started " + (folder.dir() / "tovrik-server").string() + " (--config " +
                               toml.string() + ")");
  // A predicate rather than a plain prefix, because the version between the two fixed parts and
  // the port after them vary.
  ASSERT_TRUE(wait_for_console_line(*host.console, [](const std::string& l) {
    return l.rfind("[tovrik-server] v", 0) == 0 && l.find(" listening on 127.0.0.1:") != std::string::npos;
  })) << "no banner";
  // The server ran in its own folder: its relative database path landed there.
  EXPECT_TRUE(fs::exists(folder.dir() / "data/host.db"));

  // A second start while the child runs must fail and leave that child alone; the unchanged pid
  // shows it was not replaced.
  auto again = start_hosted_server(host, config);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "Dedicated server is already running.");
  EXPECT_EQ(host.child.pid(), pid);

  // The blanks around a command are trimmed before it is echoed: the exact count of "> status" at
  // the end of this test would miss an untrimmed echo.
  ASSERT_TRUE(send_console_command(host, "  status  ").ok());
  EXPECT_TRUE(wait_for_console_prefix(*host.console, "> status"));
  EXPECT_TRUE(wait_for_console_prefix(*host.console, "[status] 'Host Test' addr=127.0.0.1:")) << "no status";
  ASSERT_TRUE(send_console_command(host, " \t ").ok());  // blank: nothing written, nothing logged

  const auto before = std::chrono::steady_clock::now();
  stop_hosted_server(host);
  // A server that obeys "stop" must not use up the grace period, which the deaf child below sits
  // out for at least 1450 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
  EXPECT_TRUE(contains(host.console->copy_lines(), "[launcher] Dedicated server stopped cleanly."));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(host.child);
  EXPECT_FALSE(host.started_at.has_value());
  EXPECT_FALSE(poll_server_process(host));
  // Waited for, unlike the launcher's own line above: the server's last words come through a pipe
  // and may reach the log after the stop has returned.
  EXPECT_TRUE(wait_for_console_prefix(*host.console, "[tovrik-server] shutting down cleanly"));

  auto not_running = send_console_command(host, "status");
  ASSERT_FALSE(not_running.ok());
  EXPECT_EQ(not_running.error().display(), "Server is not running.");
  stop_hosted_server(host);  // nothing runs: nothing logged
  const auto after = host.console->copy_lines();
  // One echo shows that the command refused after the stop was not logged, and one clean-stop line
  // shows that the second stop added nothing.
  EXPECT_EQ(std::count(after.begin(), after.end(), "> status"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "[launcher] Dedicated server stopped cleanly."), 1);
}

TEST(HostedServer, ArgumentsFolderAndEveryOutputLineReachTheLog) {
  HostFolder folder;
  HostedServer host;
  // A child that ignores "stop": it never reads its input.
  const std::string script =
      "printf 'args=%s|%s|%s\\n' \"$#\" \"$1\" \"$2\"\n"
      "printf 'pwd=%s\\n' \"$(pwd)\"\n"
      "printf 'bad \\377\\376 bytes\\n'\n"
      "printf 'after bad\\n'\n"
      "printf 'crlf\\r\\n'\n"
      "printf 'lone\\rcr\\n'\n"
      "printf 'err line\\n' >&2\n"
      "printf '\\n' >&2\n"
      "printf 'tail without line feed'\n"
      "exec sleep 30";
  // The closing exec puts sleep in the shell's place under the same pid, so the process being
  // stopped is one that never reads "stop".
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("deaf", script)).ok());
  const pid_t pid = host.child.pid();
  // Stdout and stderr are read separately, so a line seen from one says nothing about how far the
  // other has got. Both are waited for before the kill.
  ASSERT_TRUE(wait_for_console_prefix(*host.console, "[stderr] err line"));
  ASSERT_TRUE(wait_for_console_prefix(*host.console, "lone"));

  // Succeeds although nobody reads it: the command fits in the pipe, so success means written, not
  // carried out.
  ASSERT_TRUE(send_console_command(host, "players").ok());
  const auto before = std::chrono::steady_clock::now();
  stop_hosted_server(host);
  const auto took = std::chrono::steady_clock::now() - before;
  // The stop gives the child about 1.5 s to end by itself and then kills it. The lower bound
  // proves the wait took place, the upper one that it ends.
  EXPECT_GE(took, 1450ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(host.child);
  // The killed child's pipes close: the last line without a line feed arrives.
  ASSERT_TRUE(wait_for_console_prefix(*host.console, "tail without line feed"));

  const auto lines = host.console->copy_lines();
  const std::string toml = (folder.dir() / "conf/server.toml").string();
  // Each invalid byte becomes its own U+FFFD, so \377\376 gives two. A carriage return is dropped
  // just before the line feed but kept inside a line, and an empty stderr line still appears as
  // its bare tag.
  for (const std::string& want : {
           "args=2|--config|" + toml,
           "pwd=" + folder.dir().string(),
           std::string("bad \xef\xbf\xbd\xef\xbf\xbd bytes"),
           std::string("after bad"),
           std::string("crlf"),
           std::string("lone\rcr"),
           std::string("[stderr] err line"),
           std::string("[stderr] "),
           std::string("> players"),
           std::string("[launcher] Dedicated server terminated."),
       }) {
    EXPECT_TRUE(contains(lines, want)) << want;
  }
  EXPECT_FALSE(contains(lines, "[launcher] Dedicated server stopped cleanly."));
}

TEST(HostedServer, ExitIsLoggedOnceWithItsStatus) {
  struct Ending {
    const char* script;
    const char* line;
  };
  // "$$" is the shell's own pid, so the last script dies by a signal rather than an exit code. An
  // unrequested exit with 0 is still reported as an exit, not as a clean stop.
  for (const Ending& e : {Ending{"exit 3", "[launcher] Server exited with status: exit code: 3"},
                          Ending{"exit 0", "[launcher] Server exited with status: exit code: 0"},
                          Ending{"kill -9 $$", "[launcher] Server exited with status: signal 9"}}) {
    SCOPED_TRACE(e.script);
    HostFolder folder;
    HostedServer host;
    ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("ends", e.script)).ok());
    const pid_t pid = host.child.pid();
    // The deadline turns a child that never ends into a failed check instead of a hung test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (poll_server_process(host) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // One more poll after the end was seen: it must report false again and, as the count below
    // checks, not log the exit a second time.
    EXPECT_FALSE(poll_server_process(host));
    EXPECT_FALSE(host.child);
    EXPECT_FALSE(host.started_at.has_value());
    EXPECT_FALSE(host.child.stdin_pipe);
    EXPECT_FALSE(process_exists(pid));  // reaped, no zombie
    const auto lines = host.console->copy_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(e.line)), 1) << lines.back();
  }

  platform::ExitStatus crash;
  // The value does not fit a signed 32-bit int and wraps to -1073741819; the text must show the
  // same bits as unsigned hex.
  crash.code = static_cast<int>(3221225477u);
  EXPECT_EQ(platform::exit_status_text(crash), "exit code: 0xc0000005");
}

TEST(HostedServer, ExitUnseenByAPollIsLoggedByTheNextStartAndCommandsThenFail) {
  HostFolder folder;
  HostedServer host;
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("quick", "exit 7")).ok());
  const pid_t first = host.child.pid();
  // Wait until it has ended, without reaping it.
  siginfo_t info{};
  // WNOWAIT leaves the exit status uncollected, so the next start can still find code 7 and log
  // it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT), 0);

  // Its input has no reader now: the write fails (and does not kill us).
  auto sent = send_console_command(host, "status");
  ASSERT_FALSE(sent.ok());
  // No poll has noticed the exit, so the child handle is still set. The error must come from the
  // failed write, not from the check for a running server.
  EXPECT_NE(sent.error().display(), "Server is not running.");

  // The dead child does not count as already running: this start collects it and logs its exit
  // before the new start line.
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("waits", "read line; echo \"got $line\"")).ok());
  auto lines = host.console->copy_lines();
  // A command that could not be written leaves no echo in the log.
  EXPECT_FALSE(contains(lines, "> status"));
  const auto exit_line = std::find(lines.begin(), lines.end(), "[launcher] Server exited with status: exit code: 7");
  const auto second_start = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind("[launcher] Started " + (folder.dir() / "waits").string(), 0) == 0;
  });
  ASSERT_NE(exit_line, lines.end());
  ASSERT_NE(second_start, lines.end());
  EXPECT_LT(exit_line, second_start);
  EXPECT_FALSE(process_exists(first));

  stop_hosted_server(host);
  // The stop request is the line "stop" on the child's input; this child prints it back and then
  // ends by itself.
  EXPECT_TRUE(wait_for_console_prefix(*host.console, "got stop"));
  EXPECT_TRUE(contains(host.console->copy_lines(), "[launcher] Dedicated server stopped cleanly."));
}

TEST(HostedServer, FailedStartsLeaveNoChildAndSayWhy) {
  HostFolder folder;
  HostedServer host;
  HostServerConfig not_executable = folder.stand_in_config("plain", "exit 0");
  ::chmod(not_executable.server_exe_path.c_str(), 0644);
  auto spawn = start_hosted_server(host, not_executable);
  ASSERT_FALSE(spawn.ok());
  EXPECT_EQ(spawn.error().display(), "Failed to spawn " + not_executable.server_exe_path);

  HostServerConfig unwritable = folder.server_config();
  // A relative path is taken from the server's folder. "blocker" is made a plain file there, so
  // the parent folder of server.toml cannot be created.
  unwritable.server_toml_path = "blocker/server.toml";
  testing::write_file(folder.dir() / "blocker", "a file where the folder should be");
  auto folder_failed = start_hosted_server(host, unwritable);
  ASSERT_FALSE(folder_failed.ok());
  EXPECT_EQ(folder_failed.error().display(), "Not a directory");  // the system's text alone

  // Here the parent folder exists but the target is itself a directory, so the failure moves on to
  // the write, and the message names the full path.
  unwritable.server_toml_path = "conf-dir";
  fs::create_directories(folder.dir() / "conf-dir");
  auto write_failed = start_hosted_server(host, unwritable);
  ASSERT_FALSE(write_failed.ok());
  EXPECT_EQ(write_failed.error().display(), "Failed to write " + (folder.dir() / "conf-dir").string());

  EXPECT_FALSE(host.child);
  EXPECT_FALSE(host.child.stdin_pipe);
  // An empty log after three failures shows that the start line is written only once a child
  // really runs.
  EXPECT_EQ(host.console->size(), 0u);
}

TEST(HostedServer, DroppingTheHandleStopsTheServer) {
  HostFolder folder;
  std::shared_ptr<ConsoleLog> log;
  pid_t pid = -1;
  {
    HostedServer host;
    // A shared pointer of our own keeps the log readable after the HostedServer is gone.
    log = host.console;
    ASSERT_TRUE(start_hosted_server(host, folder.server_config()).ok());
    pid = host.child.pid();
    ASSERT_TRUE(wait_for_console_prefix(*log, "[tovrik-server] v"));
  }
  // Checked right after the scope ends, without waiting: the destructor has to finish the stop
  // before it returns.
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(contains(log->copy_lines(), "[launcher] Dedicated server stopped cleanly."));
}

// Stop ends what the server started too: its whole process group goes.
TEST(HostedServer, StopEndsWhatTheServerStarted) {
  HostFolder folder;
  HostedServer host;
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("parent", "sleep 300 &\necho \"child $!\"\nread line"))
                  .ok());
  auto line = wait_for_console_prefix(*host.console, "child ");
  ASSERT_TRUE(line);
  // "child " is six characters long; the rest of the line is the pid of the background sleep, from
  // "$!".
  const int child = std::stoi(line->substr(6));
  // Without this check, a sleep that never ran would let the final check pass for nothing.
  ASSERT_TRUE(testing::process_running(child));

  stop_hosted_server(host);
  // The shell ends on "stop" by itself, so the stop counts as clean even though the sleep, which
  // knows nothing of "stop", has to be ended with the group.
  EXPECT_TRUE(contains(host.console->copy_lines(), "[launcher] Dedicated server stopped cleanly."));
  EXPECT_TRUE(testing::wait_until_ended(child)) << "the server's own child outlived the stop";
}

// A line longer than the bound is cut, marked, and the rest of it dropped up
// to its line feed, on a character boundary; a stream without any line feed
// is read at the pace it comes (nothing rescanned) and holds one line.
TEST(HostedServer, LongLinesAreCutAndEndlessLinesHoldNoMore) {
  HostFolder folder;
  HostedServer host;
  // The bound is 4096 bytes. The single "x" shifts the two-byte characters to odd offsets, so the
  // bound falls in the middle of one. The "c" line is exactly 4096 bytes before its CR LF and must
  // come through without a mark.
  const std::string script =
      "head -c 16500 /dev/zero | tr '\\0' a; printf '\\n'\n"
      "printf 'next\\n'\n"
      "head -c 50000000 /dev/zero | tr '\\0' b; printf '\\n'\n"
      "printf 'x'; yes '\xc3\xa9' | head -n 3000 | tr -d '\\n'; printf '\\n'\n"
      "head -c 4096 /dev/zero | tr '\\0' c; printf '\\r\\n'\n"
      "printf 'done\\n'\n"
      "read line";
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("long", script)).ok());
  ASSERT_TRUE(wait_for_console_prefix(*host.console, "done", 20s)) << "the endless line held the reader up";
  stop_hosted_server(host);

  const std::string mark(kConsoleCutMark);
  std::vector<std::string> lines = host.console->copy_lines();
  // The launcher's own start and stop lines are removed so that the child's output can be compared
  // by position.
  std::erase_if(lines, [](const std::string& l) { return l.rfind("[launcher]", 0) == 0; });
  std::string accents = "x";
  for (int i = 0; i < 2047; ++i) accents += "\xc3\xa9";  // 4095 bytes: the next character would pass the bound
  const std::vector<std::string> want = {
      std::string(4096, 'a') + mark, "next", std::string(4096, 'b') + mark, accents + mark, std::string(4096, 'c'),
      "done",
  };
  // An equal count shows that the cut-off remainder of a long line did not come back as further
  // lines.
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Compared without printing: a failure would print lines of megabytes.
    EXPECT_TRUE(lines[i] == want[i]) << "line " << i << ": " << lines[i].size() << " bytes, starting "
                                     << lines[i].substr(0, 16);
  }
}

TEST(ConsoleLog, HoldsTheLatest800LinesInOrder) {
  ConsoleLog log;
  for (int i = 1; i <= 800; ++i) log.push_console_line("line " + std::to_string(i));
  EXPECT_EQ(log.size(), 800u);
  // One line past the limit pushes out the oldest, so the log now runs from 2 to 801.
  log.push_console_line("line 801");
  auto lines = log.copy_lines();
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 801");

  for (int i = 802; i <= 2500; ++i) log.push_console_line("line " + std::to_string(i));
  lines = log.copy_lines();
  ASSERT_EQ(lines.size(), 800u);
  // After 2500 lines the last 800 start at 2500 - 800 + 1 = 1701. ASSERT stops at the first
  // mismatch instead of reporting hundreds.
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], "line " + std::to_string(1701 + i));

  log.clear();
  EXPECT_EQ(log.size(), 0u);
  log.push_console_line("after clear");
  // An empty line is an entry of its own, not skipped.
  log.push_console_line("");
  EXPECT_EQ(log.copy_lines(), (std::vector<std::string>{"after clear", ""}));
}

TEST(ConsoleLog, AChattyServerKeepsOnlyTheLast800) {
  HostFolder folder;
  HostedServer host;
  // The final read keeps the child alive after its output, until the stop at the end.
  ASSERT_TRUE(start_hosted_server(host, folder.stand_in_config("chatty", "seq 1 5000; read line")).ok());
  // Stdout arrives in order, so once "5000" is in the log the numbers before it have been pushed
  // too.
  ASSERT_TRUE(wait_for_console_line(*host.console, [](const std::string& l) { return l == "5000"; }));
  auto lines = host.console->copy_lines();
  EXPECT_EQ(lines.size(), 800u);
  // The start line may land anywhere among the output.
  std::erase_if(lines, [](const std::string& l) { return l.rfind("[launcher]", 0) == 0; });
  // 799 if the start line is still among the last 800, 800 if it has already been pushed out.
  ASSERT_GE(lines.size(), 799u);
  // Counted back from 5000: with 799 lines the first is 5001 - 799 = 4202, with 800 it is 4201.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], std::to_string(5001 - lines.size() + i));
  stop_hosted_server(host);
}

}  // namespace
}  // namespace tovrik::launcher
