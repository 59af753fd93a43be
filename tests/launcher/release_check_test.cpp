// The release check: the version comparison, reading the service's answer,
// and the check itself against a stand-in curl first on PATH that records its
// arguments and answers as each case needs; then the worker thread, which
// answers each request and leaves no curl behind when the launcher closes.
#include "launcher/updates/release_check.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/unit/processes.h"
#include "tests/support/unit/standin_programs.h"

using tovrik::launcher::compare_release_tag;
using tovrik::launcher::evaluate_release_response;
using tovrik::launcher::parse_release_version;
using tovrik::launcher::ReleaseVersion;
using tovrik::launcher::run_release_check;
using tovrik::launcher::UpdateCheckState;
using tovrik::testing::StandinPrograms;

namespace {

constexpr const char* kUnreadable = "Could not read latest release tag from GitHub response.";

// A stand-in curl: records its arguments (one a line), then runs `answer`.
void add_curl(StandinPrograms& p, const std::string& answer) {
  p.add("curl", "printf '%s\\n' \"$@\" > \"$DIR/args\"\n" + answer);
}

}  // namespace

TEST(ReleaseVersion, ComparisonWithTheBuiltInVersion) {
  struct Case {
    const char* tag;
    bool available;
  };
  const Case cases[] = {
      {"v4.3.1", false},     {"4.3.1", false},        {"v4.3.2", true},      {"4.4", true},
      {"V5", true},          {"vv10.0.0", true},      {"4.10.0", true},      {"4.3.10", true},
      {"4.3.1-beta", false}, {"4.3.1+7", false},      {"4.3.2-rc1", true},   {"4.3.x", false},
      {"release-5", false},  {"4.3.1.9", false},      {"4.2.99", false},     {"3.99.99", false},
      {"4.3.01", false},     {"4294967295", true},    {"4294967296", false}, {"", false},
      {"v", false},          {"4..5", false},         {"5..", true},         {"-5", false},
      {" v4.3.2 ", true},    {"\xE2\x80\x83v4.4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const UpdateCheckState s = compare_release_tag(c.tag);
    EXPECT_EQ(s, c.available ? UpdateCheckState::available(c.tag) : UpdateCheckState::up_to_date(c.tag));
  }
}

TEST(ReleaseVersion, PartsAreDecimalNumbersOf32Bits) {
  using V = std::optional<ReleaseVersion>;
  EXPECT_EQ(parse_release_version("4.3.x"), V({4, 3, 0}));
  EXPECT_EQ(parse_release_version("vVv7"), V({7, 0, 0}));
  EXPECT_EQ(parse_release_version("1.4294967295.2"), V({1, 4294967295u, 2}));
  EXPECT_EQ(parse_release_version("1.4294967296.2"), V({1, 0, 2}));
  EXPECT_EQ(parse_release_version("2.+3.4"), V({2, 0, 0}));  // cut at '+'
  EXPECT_EQ(parse_release_version("1.2.3.4.5"), V({1, 2, 3}));
  EXPECT_EQ(parse_release_version("+1.2"), std::nullopt);
  EXPECT_EQ(parse_release_version("x1"), std::nullopt);
  EXPECT_EQ(parse_release_version("1 .2"), std::nullopt);
}

TEST(ReleaseResponse, OnlyAStringTagOfTheTopObjectCounts) {
  struct Case {
    std::string body;
    UpdateCheckState expected;
  };
  const Case cases[] = {
      {R"({"tag_name":"v4.4.0","html_url":"https://example.invalid/r"})", UpdateCheckState::available("v4.4.0")},
      {" \r\n\t{\"tag_name\" : \"  v4.3.1\\t\"}\r\n \t", UpdateCheckState::up_to_date("v4.3.1")},
      {R"({"assets":[{"tag_name":"v9"}],"tag_name":"v4.3.1"})", UpdateCheckState::up_to_date("v4.3.1")},
      {R"({"tag_name":"v4.3.1","tag_name":"v5"})", UpdateCheckState::available("v5")},
      {R"({"tag_name":"v5","tag_name":null})", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":"nightly"})", UpdateCheckState::up_to_date("nightly")},
      {R"({"tag_name":"\u00e9"})", UpdateCheckState::up_to_date("\xC3\xA9")},
      {R"({"tag_name":"   "})", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":""})", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":5})", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":{"name":"v5"}})", UpdateCheckState::failed(kUnreadable)},
      {R"({"release":{"tag_name":"v5"}})", UpdateCheckState::failed(kUnreadable)},
      {R"(["v5"])", UpdateCheckState::failed(kUnreadable)},
      {R"("v5")", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":"v5"} {})", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":"v5"}x)", UpdateCheckState::failed(kUnreadable)},
      {"{\"tag_name\":\"v5\"}\f", UpdateCheckState::failed(kUnreadable)},
      {R"({"tag_name":"v5")", UpdateCheckState::failed(kUnreadable)},
      {"", UpdateCheckState::failed(kUnreadable)},
      {"{\"tag_name\":\"v5\xFF\"}", UpdateCheckState::failed("Invalid UTF-8 response: invalid byte sequence of length 1 at offset 15")},
      {"{\"a\":\"\xED\xA0\x80\"}", UpdateCheckState::failed("Invalid UTF-8 response: invalid byte sequence of length 1 at offset 6")},
      {"{\"tag_name\":\"v5\"}\xF0\x9F\x98", UpdateCheckState::failed("Invalid UTF-8 response: incomplete byte sequence at offset 17")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(evaluate_release_response(c.body, false), c.expected);
  }
  // An answer past the bound is unreadable, whatever its start looks like.
  EXPECT_EQ(evaluate_release_response(R"({"tag_name":"v5"})", true), UpdateCheckState::failed(kUnreadable));
}

TEST(ReleaseCheck, RunsCurlWithTheFixedArgumentsAndReadsTheTag) {
  StandinPrograms p;
  add_curl(p, R"(printf '{"url":"x","tag_name":"v4.3.2","html_url":"y"}\n')");
  EXPECT_EQ(run_release_check(), UpdateCheckState::available("v4.3.2"));
  EXPECT_EQ(p.read_lines("args"),
            (std::vector<std::string>{"-sSL", "--fail", "--max-time", "8", "-H",
                                      "Accept: application/vnd.github+json", "-H",
                                      "User-Agent: tovrik-online-launcher",
                                      "https://api.github.com/repos/tovrik-online/tovrik-dx12/releases/latest"}));

  // Standard input is empty: a curl that reads it sees the end at once.
  add_curl(p, R"sh(if [ -n "$(cat)" ]; then exit 3; fi; printf '{"tag_name":"v4.3.1"}')sh");
  EXPECT_EQ(run_release_check(), UpdateCheckState::up_to_date("v4.3.1"));
}

TEST(ReleaseCheck, CurlFailuresBecomeMessages) {
  StandinPrograms p;
  struct Case {
    std::string answer;
    UpdateCheckState expected;
  };
  const Case cases[] = {
      {"echo 'curl: (22) The requested URL returned error: 404' >&2; exit 22",
       UpdateCheckState::failed("GitHub release check failed (HTTP/curl status exit code: 22).")},
      // A body that came before a failure does not count.
      {R"(printf '{"tag_name":"v9"}'; exit 28)",
       UpdateCheckState::failed("GitHub release check failed (HTTP/curl status exit code: 28).")},
      {"kill -9 $$", UpdateCheckState::failed("GitHub release check failed (HTTP/curl status signal: 9).")},
      {R"(printf '{"tag_name":"v\377"}')",
       UpdateCheckState::failed("Invalid UTF-8 response: invalid byte sequence of length 1 at offset 14")},
      {R"(printf '[{"tag_name":"v9.0.0"}]')", UpdateCheckState::failed(kUnreadable)},
      {"printf '<html>rate limited</html>'", UpdateCheckState::failed(kUnreadable)},
      // Standard error is not read for the outcome.
      {R"(echo 'warning: odd' >&2; printf '{"tag_name":"v4.3.1"}')", UpdateCheckState::up_to_date("v4.3.1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    add_curl(p, c.answer);
    EXPECT_EQ(run_release_check(), c.expected);
  }
}

TEST(ReleaseCheck, NoCurlOnPathIsUnavailable) {
  StandinPrograms p(/*keep_system_path=*/false);
  EXPECT_EQ(run_release_check(), UpdateCheckState::failed("Update check unavailable (No such file or directory)."));
}

TEST(ReleaseCheck, BothPipesAreReadWhileCurlRuns) {
  // Far more than a pipe holds, on standard error first: a reader that
  // waited for one stream to end before reading the other would hang here.
  StandinPrograms p;
  add_curl(p,
           "head -c 300000 /dev/zero | tr '\\0' e >&2\n"
           "printf '{\"body\":\"'; head -c 700000 /dev/zero | tr '\\0' a; printf '\",\"tag_name\":\"v7.0.0\"}'\n"
           "head -c 300000 /dev/zero | tr '\\0' e >&2");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_release_check(), UpdateCheckState::available("v7.0.0"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ReleaseCheck, AnAnswerPastTheBoundIsUnreadable) {
  // A valid answer padded with white space to exactly the bound is read; one
  // byte more is not, and curl is still read to its end.
  const std::string tag = R"({"tag_name":"v9.0.0"})";
  const std::size_t pad = tovrik::launcher::kMaxReleaseResponseBytes - tag.size();
  StandinPrograms p;
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
    SCOPED_TRACE(extra);
    add_curl(p, "printf '" + tag + "'; head -c " + std::to_string(pad + extra) +
                    " /dev/zero | tr '\\0' ' '; : > \"$DIR/finished\"");
    std::filesystem::remove(p.dir() / "finished");
    EXPECT_EQ(run_release_check(),
              extra == 0 ? UpdateCheckState::available("v9.0.0") : UpdateCheckState::failed(kUnreadable));
    EXPECT_TRUE(std::filesystem::exists(p.dir() / "finished"));
  }
}

// The check ends when curl exits, whatever curl left running with its
// output; and a curl that never exits is ended, with all it started, at the
// check's time limit.
TEST(ReleaseCheck, EndsWithCurlAndAtItsTimeLimit) {
  StandinPrograms p;
  add_curl(p, "printf '{\"tag_name\":\"v4.3.1\"}'; sleep 60 &\necho $! > \"$DIR/left\"");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_release_check(), UpdateCheckState::up_to_date("v4.3.1"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::kill(std::stoi(p.read_lines("left").value().at(0)), SIGKILL);

  add_curl(p, "sleep 60 &\necho $! > \"$DIR/left\"\nexec sleep 60");
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_release_check({}, std::chrono::seconds(1)),
            UpdateCheckState::failed("GitHub release check failed (HTTP/curl status timed out after 1 s)."));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(tovrik::testing::wait_until_ended(std::stoi(p.read_lines("left").value().at(0))))
      << "what curl started outlived the check";
  EXPECT_EQ(tovrik::launcher::kReleaseCheckLimit, std::chrono::seconds(30));
}

TEST(UpdateWorker, AnswersEachRequestInOrder) {
  StandinPrograms p;
  // Each run answers the next tag from a counter file; the first waits until
  // both requests are queued.
  add_curl(p,
           "n=$(cat \"$DIR/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$DIR/count\"\n"
           "while [ ! -e \"$DIR/go\" ]; do sleep 0.01; done\n"
           "printf '{\"tag_name\":\"4.3.%s\"}' $n");
  auto [req_tx, req_rx] = tovrik::make_channel<tovrik::launcher::UpdateRequest>();
  auto [rep_tx, rep_rx] = tovrik::make_channel<UpdateCheckState>();
  std::thread worker(tovrik::launcher::update_worker, std::move(req_rx), std::move(rep_tx));

  ASSERT_TRUE(req_tx.send(tovrik::launcher::UpdateRequest{}));
  ASSERT_TRUE(req_tx.send(tovrik::launcher::UpdateRequest{}));
  std::ofstream(p.dir() / "go").close();

  auto first = rep_rx.recv_for(std::chrono::seconds(10));
  auto second = rep_rx.recv_for(std::chrono::seconds(10));
  EXPECT_EQ(first, UpdateCheckState::up_to_date("4.3.1"));
  EXPECT_EQ(second, UpdateCheckState::available("4.3.2"));

  req_tx.reset();
  worker.join();
  EXPECT_TRUE(rep_rx.is_drained());
}

TEST(UpdateWorker, ClosingDuringACheckEndsCurlWithoutWaitingForIt) {
  StandinPrograms p;
  add_curl(p, "echo $$ > \"$DIR/pid\"; : > \"$DIR/running\"; exec sleep 60");
  auto [req_tx, req_rx] = tovrik::make_channel<tovrik::launcher::UpdateRequest>();
  auto [rep_tx, rep_rx] = tovrik::make_channel<UpdateCheckState>();
  std::thread worker(tovrik::launcher::update_worker, std::move(req_rx), std::move(rep_tx));
  ASSERT_TRUE(req_tx.send(tovrik::launcher::UpdateRequest{}));
  ASSERT_TRUE(p.wait_for_file("running", 10));
  const pid_t curl = std::stoi(p.read_lines("pid").value().at(0));

  const auto start = std::chrono::steady_clock::now();
  req_tx.reset();  // the launcher closes
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Killed and reaped: no such process is left, not even a zombie.
  EXPECT_EQ(::kill(curl, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(rep_rx.is_drained());
}
