/*
 * Checks the operator console in two layers. The first tests call the matching, address and
 * formatting functions directly. The rest start a real server process, type lines on its standard
 * input and compare what comes back on standard output, on standard error, at UDP test clients and
 * in the database file. Console lines and UDP packets travel on separate channels, so where one
 * must be handled before the other, a test first waits for a visible effect of the earlier step.
 * Helpers that wait for a line or message return a marker text or an empty optional on timeout,
 * which makes the comparison in the test fail.
 */
#include "server/net/console_exec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "server/db/database.h"
#include "tests/server/fixtures/db_fixture.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/test_client.h"

using namespace tovrik;

// Matching folds case but compares whole names, so "bo" does not match "Bob". One removal call
// takes two names and erases each entry equal to either: "0123abcd", "ALICE" and "alice" all go,
// while "Bob" and "carol" keep their spelling and order.
TEST(ConsoleMatching, AdminListEntriesMatchIgnoringAsciiCase) {
  std::vector<std::string> admins = {"Bob", "0123abcd", "ALICE", "carol", "alice"};
  EXPECT_TRUE(contains_name_ignore_case(admins, "bob"));
  EXPECT_FALSE(contains_name_ignore_case(admins, "bo"));
  remove_names_ignore_case(admins, "Alice", "0123ABCD");
  EXPECT_EQ(admins, (std::vector<std::string>{"Bob", "carol"}));
}

TEST(ConsoleMatching, IpTextsComeOutInTheirStandardForm) {
  struct Case { std::string in; std::optional<std::string> out; } cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"0.0.0.0", "0.0.0.0"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"::FFFF:1.2.3.4", "::ffff:1.2.3.4"},
      {"01.2.3.4", std::nullopt},       // octet with a leading zero
      {"1.2.3", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"1.2.3.4:27025", std::nullopt},
      {"Bob", std::nullopt},
      {"", std::nullopt},
      {std::string("1.2.3.4\0x", 9), std::nullopt},
  };
  // The streamed input names the failing case, since the loop runs them all from a single line.
  for (const auto& c : cases) EXPECT_EQ(canonical_ip_text(c.in), c.out) << c.in;
}

TEST(ConsoleFormatting, StatusLineAndPlayerRows) {
  auto v4 = platform::SocketAddr::parse("0.0.0.0:27025");
  auto v6 = platform::SocketAddr::parse("[::]:4000");
  ASSERT_TRUE(v4 && v6);
  EXPECT_EQ(format_status_line("My Server", *v4, 0, 32, 0, {}),
            "[status] 'My Server' addr=0.0.0.0:27025 players=0/32 ws_auth=0 resources=[]");
  // An IPv6 address keeps its brackets, so the port stays distinguishable from the address groups.
  EXPECT_EQ(format_status_line("x", *v6, 2, 16, 3, {"core", "race"}),
            "[status] 'x' addr=[::]:4000 players=2/16 ws_auth=3 resources=[core, race]");

  PlayerListingRow row;
  row.id = 3;
  row.player_uid = "0123456789abcdef0123456789abcdef";
  row.display_name = "Ann";
  row.role = "admin";
  // The dollar sign comes before the minus sign, so a negative balance prints as $-5.
  row.cash = -5;
  row.bank = 1200;
  // 1.25 is exact in binary and lies halfway between two one-digit results; the expected text is
  // 1.2, the even neighbour, not 1.3.
  row.x = 1.25f;
  // -0.04 rounds to zero at one decimal but keeps its sign, hence "-0.0" in the expected row.
  row.y = -0.04f;
  row.z = 100.0f;
  EXPECT_EQ(format_player_row(row),
            "  id=3 uid=0123456789abcdef0123456789abcdef name='Ann' role=admin cash=$-5 "
            "bank=$1200 pos=(1.2,-0.0,100.0)");
}

// ---- The console end to end: the built server, its standard input and output,
// test clients over UDP and the database file.

namespace tovrik::testing {
namespace {

// A server with a database file, one resource, a fake master relay it lists
// itself on, and fallback identities allowed.
class ConsoleServer {
 public:
  // `admins` is pasted into the configuration as TOML source, so a caller passes a whole array
  // such as ["BOB"] with its quotes. `prepare` receives the database, which lets a test plant
  // triggers in it.
  explicit ConsoleServer(const std::string& admins = "[]", std::function<void(Database&)> prepare = {}) {
    TestServerOptions o;
    // Values are raw TOML: strings carry their own escaped quotes, while numbers and booleans
    // stand bare.
    o.toml = {{"name", "\"Console Test\""},
              {"max_players", "8"},
              {"public", "true"},
              {"heartbeat_secs", "30"},
              {"master_relays", "[\"" + relay.address() + "\"]"},
              {"allow_name_fallback_uid", "true"},
              {"admins", admins}};
    o.resources = {resource("alpha")};
    o.file_database = true;
    o.prepare_database = std::move(prepare);
    server = std::make_unique<TestServer>(o);
  }

  static TestResource resource(const std::string& name) {
    // The handler does nothing; the script only has to load so that the resource shows up in the
    // status line.
    return {name, "on(\"playerJoin\", function(player, is_new) end)\n"};
  }
  // Writes into the folder of a server that is already running. The new resource counts only after
  // a "reload" command.
  void add_resource(const std::string& name) {
    const TestResource r = resource(name);
    write_file(resources_dir() / name / "resource.toml", "name = \"" + name + "\"\n");
    write_file(resources_dir() / name / "server.lua", r.script);
  }
  std::filesystem::path resources_dir() const { return server->dir() / "resources"; }

  bool started() const { return server->started(); }
  std::uint16_t port() const { return server->port(); }
  void command(const std::string& line) { server->console(line); }
  // The next standard-output line that starts with `prefix`.
  std::string out_line(const std::string& prefix, std::chrono::milliseconds timeout = 3s) {
    // rfind with start position 0 can match only at the beginning of the line, so it serves as a
    // starts-with test. A matched line is used up: two calls with "[say]" return the first and
    // then the second such line.
    auto line = server->process().out().wait_for([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                                                 timeout);
    // A timeout gives a marker text instead of an exception, so the comparison in the test fails
    // and shows which prefix was awaited.
    return line.value_or("<no line starting " + prefix + ">");
  }
  std::string err_line(const std::string& prefix, std::chrono::milliseconds timeout = 3s) {
    auto line = server->process().err().wait_for([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                                                 timeout);
    return line.value_or("<no error line starting " + prefix + ">");
  }
  // The standard-output lines before the answer to a "status" sent now.
  std::vector<std::string> lines_until_status(std::chrono::milliseconds timeout = 3s) {
    // The status answer serves as a fence. Commands are carried out in order, so whatever an
    // earlier command printed to standard output stands before it, and an empty result shows that
    // the command printed nothing there.
    command("status");
    std::vector<std::string> lines;
    // The timeout applies to each line in turn, not to the whole wait.
    while (auto line = server->process().out().next(timeout)) {
      if (line->rfind("[status] ", 0) == 0) return lines;
      lines.push_back(*line);
    }
    // Without this marker a silent server would yield an empty list and pass for a command that
    // printed nothing.
    lines.push_back("<no status line>");
    return lines;
  }
  // Raw SQL on the database file, through a second connection.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    // Opened afresh for each query and closed on return, so it sees only what the server has
    // committed to the file, not what it merely holds in memory.
    auto db = open_file_database(server->db_path().string());
    if (!db.ok()) {
      // ASSERT macros need a void function, so the failure is recorded by hand and an empty result
      // returned.
      ADD_FAILURE() << db.error().chain();
      return {};
    }
    return query_rows(db->handle(), sql);
  }

  // Must be declared before `server`: the constructor needs its address for the configuration, and
  // members are destroyed in reverse order, so the relay outlives the server that talks to it.
  FakeRelay relay;
  std::unique_ptr<TestServer> server;
};

// Joins and returns the session id, or 0 after recording a failure. It throws away the messages
// that follow an admission, so later receives see only what the test causes. A test that wants the
// permissions sent at join must call client.join itself.
std::uint32_t join(TestClient& client, const std::string& uid, const std::string& name) {
  auto reply = client.join(uid, name);
  if (!reply || reply->reply.status != tvsa::kStatusAdmitted) {
    ADD_FAILURE() << "join of " << name << " refused: " << (reply ? reply->reply.text : "no reply");
    return 0;
  }
  client.discard_pending();
  return reply->reply.session_id;
}

// Reads the join reply that a connected player gets when the server removes them. It has the same
// form as a refused join, with status 0 and the reason as text.
std::string refusal_text(TestClient& client) {
  auto reply = client.receive_join_reply();
  if (!reply) return "<no reply>";
  EXPECT_EQ(reply->reply.status, 0);
  return reply->reply.text;
}

// Waits for a message with this type's number. std::get would throw on another body type, so it
// relies on that selection.
std::optional<tvcp::PermissionsUpdate> next_permissions(TestClient& client) {
  auto got = client.receive_game(tvcp::PermissionsUpdate::kNumber);
  if (!got) return std::nullopt;
  return std::get<tvcp::PermissionsUpdate>(got->body);
}

// The title is checked here and the text handed back, so the caller compares only the text.
std::string next_notice_text(TestClient& client, const std::string& title) {
  auto got = client.receive_game(tvcp::Notice::kNumber);
  if (!got) return "<no notice>";
  const auto& notice = std::get<tvcp::Notice>(got->body);
  EXPECT_EQ(notice.title, title);
  return notice.text;
}

TEST(ConsoleCommands, StatusPlayersAndSay) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  s.command("status");
  EXPECT_EQ(s.out_line("[status]"), cat("[status] 'Console Test' addr=127.0.0.1:", s.port(),
                                        " players=0/8 ws_auth=0 resources=[alpha]"));
  s.command("players");
  EXPECT_EQ(s.out_line("[players]"), "[players] 0 players online.");

  TestClient zed(s.port()), amy(s.port()), kim(s.port());
  const std::uint32_t zed_id = join(zed, "uid-zed", "Zed");
  const std::uint32_t amy_id = join(amy, "uid-amy", "Amy");
  const std::uint32_t kim_id = join(kim, "uid-kim", "Kim");
  // The rows checked below are expected in ascending id order, and ws_auth is expected to be the
  // lowest id, so the order of the ids has to be certain first.
  ASSERT_TRUE(zed_id < amy_id && amy_id < kim_id);
  amy.send_state(make_state("Amy", {1.25f, -0.04f, 100.0f}, tvcp::kKindPlayerState));
  // Zed receiving Amy's state proves that the server has handled it. Without this wait the
  // "players" line could overtake the UDP packet and list Amy at the origin.
  ASSERT_TRUE(zed.receive_state().has_value());

  s.command("players");
  EXPECT_EQ(s.out_line("[players]"), "[players] 3 online:");
  std::vector<std::string> rows;
  // Takes the lines directly after the heading, so a stray line between the rows would fail the
  // test.
  for (int i = 0; i < 3; ++i) rows.push_back(s.server->process().out().next(3s).value_or("<none>"));
  EXPECT_EQ(rows[0], cat("  id=", zed_id, " uid=uid-zed name='Zed' role=player cash=$0 bank=$0 pos=(0.0,0.0,0.0)"));
  EXPECT_EQ(rows[1], cat("  id=", amy_id, " uid=uid-amy name='Amy' role=player cash=$0 bank=$0 pos=(1.2,-0.0,100.0)"));
  EXPECT_EQ(rows[2], cat("  id=", kim_id, " uid=uid-kim name='Kim' role=player cash=$0 bank=$0 pos=(0.0,0.0,0.0)"));
  s.command("status");
  // With nobody online ws_auth was 0; now it is Zed's id, the first to join.
  EXPECT_EQ(s.out_line("[status]"), cat("[status] 'Console Test' addr=127.0.0.1:", s.port(), " players=3/8 ws_auth=",
                                        zed_id, " resources=[alpha]"));

  // Two console lines reach everybody with consecutive sequence numbers.
  s.command("say hello  world");
  // "broadcast" acts as another word for "say" and is logged under the same "[say]" tag. The
  // double space in the first text has to survive the splitting of command and argument.
  s.command("broadcast second line");
  EXPECT_EQ(s.out_line("[say]"), "[say] hello  world");
  EXPECT_EQ(s.out_line("[say]"), "[say] second line");
  for (TestClient* c : {&zed, &amy, &kim}) {
    auto first = c->receive_chat();
    auto second = c->receive_chat();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, "hello  world");
    EXPECT_EQ(first->sender_name, "Console");
    EXPECT_EQ(first->sender_id, 0u);
    EXPECT_EQ(first->chat_flags, 2u);
    EXPECT_EQ(second->text, "second line");
    // The cast matters at the wrap: after 65535 the next sequence number is 0, whereas the uncast
    // sum would be the int 65536.
    EXPECT_EQ(second->sequence, static_cast<std::uint16_t>(first->sequence + 1));
  }

  // A kick of an id nobody has prints and changes nothing.
  s.command("kick 99");
  EXPECT_EQ(s.lines_until_status(), std::vector<std::string>{});
}

TEST(ConsoleCommands, BansOnlineByNameOfflineByUidAndNeverByUnknownId) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  TestClient alice(s.port());
  const std::uint32_t alice_id = join(alice, "uid-alice", "Alice");

  // The first word is the target, matched against the name without regard to case; the rest,
  // spaces included, is the reason.
  s.command("ban ALICE griefing again");
  EXPECT_EQ(refusal_text(alice), "Banned: griefing again");
  EXPECT_EQ(next_notice_text(alice, "Banned"), "griefing again");
  EXPECT_EQ(s.query("SELECT banned, ban_reason FROM players WHERE player_uid = 'uid-alice'"),
            (std::vector<std::vector<std::string>>{{"1", "griefing again"}}));
  TestClient back(s.port());
  auto refused = back.join("uid-alice", "Alice");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reply.text, "Banned: griefing again");

  // A number that names no session bans nobody.
  s.command(cat("ban ", alice_id + 50));
  // A number that fits a session id is taken as one and never falls back to being a UID. With an
  // id of 1, for example, the line typed is "ban 51", and it is refused on standard error.
  EXPECT_EQ(s.err_line("[ban]"), cat("[ban] unknown numeric player ID '", alice_id + 50,
                                     "' (not online; use persistent player_uid for offline bans)"));
  // Too large for a session id: an offline UID like any other text.
  s.command("ban 4294967296");
  // 4294967296 is 2^32, one more than a 32-bit session id can hold.
  EXPECT_EQ(s.out_line("[ban]"), "[ban] offline-banned '4294967296'");
  s.command("ban uid-stranger being rude");
  EXPECT_EQ(s.out_line("[ban]"), "[ban] offline-banned 'uid-stranger'");
  // Ordering by UID fixes the row order, as '4' sorts before 'u'. A ban of an unknown UID creates
  // a row with the UID as display name, and a missing reason becomes "Banned by console".
  EXPECT_EQ(s.query("SELECT player_uid, display_name, banned, ban_reason FROM players "
                            "WHERE player_uid IN ('4294967296', 'uid-stranger') ORDER BY player_uid"),
            (std::vector<std::vector<std::string>>{{"4294967296", "4294967296", "1", "Banned by console"},
                                                   {"uid-stranger", "uid-stranger", "1", "being rude"}}));
  // The refused number must not have left a row behind.
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM players WHERE player_uid = '" + std::to_string(alice_id + 50) + "'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// A database that refuses every ban and the save of a player far out east,
// the way a full or locked one refuses writes.
void refuse_bans_and_far_saves(Database& db) {
  // The first trigger hits bans of players who have a row, the second hits rows inserted for
  // offline bans, and the third hits position saves. Each condition lets ordinary writes through:
  // players with banned = 0 can still be inserted, so joins work, and a save at x = 10 passes
  // while one at 6000 aborts.
  for (const char* sql : {
           "CREATE TRIGGER refuse_ban BEFORE UPDATE OF banned ON players WHEN NEW.banned = 1 "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
           "CREATE TRIGGER refuse_banned_row BEFORE INSERT ON players WHEN NEW.banned = 1 "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
           "CREATE TRIGGER refuse_far_save BEFORE UPDATE OF last_x ON players WHEN NEW.last_x > 5000 "
           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
       }) {
    auto done = db.execute(sql);
    // A failed ASSERT leaves only this helper, not the test that started the server.
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }
}

TEST(ConsoleCommands, BansTheDatabaseRefusesAreReportedAndHoldForTheRun) {
  ConsoleServer s("[]", refuse_bans_and_far_saves);
  ASSERT_TRUE(s.started()) << s.server->startup_error();

  // Online: the player is banned all the same, and the operator is told.
  TestClient bob(s.port());
  join(bob, "uid-bob", "Bob");
  s.command("ban Bob cheating");
  EXPECT_EQ(refusal_text(bob), "Banned: cheating");
  // The command's own failure goes to standard error and the database report to standard output,
  // so their order relative to each other is not checked.
  EXPECT_EQ(s.err_line("[ban]"), "[ban] failed: updating player ban");
  EXPECT_EQ(s.out_line("[db]"),
            "[db] ban of player 'uid-bob' not saved: updating player ban (the ban holds until the server stops)");
  // Comes from another loopback address, so the refusal has to follow the UID and not the address
  // Bob was removed from.
  TestClient back(s.port(), "127.0.0.2");
  auto refused = back.join("uid-bob", "Bob");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reply.text, "Banned: cheating");

  // Offline: the same.
  s.command("ban uid-carol spam");
  EXPECT_EQ(s.err_line("[ban]"), "[ban] failed: inserting offline ban record");
  TestClient carol(s.port(), "127.0.0.3");
  // The insert was aborted, so there is no row for Carol; the refusal can only come from what the
  // server keeps in memory.
  refused = carol.join("uid-carol", "Carol");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reply.text, "Banned: spam");

  // A save that fails when a session ends is reported too.
  TestClient ann(s.port());
  join(ann, "uid-ann", "Ann");
  // x = 6000 lies above the trigger's limit of 5000, so the save at the end of the session is
  // bound to abort.
  ann.send_state(make_state("Ann", {6000.0f, 10.0f, 10.0f}, tvcp::kKindPlayerState));
  s.command("players");
  // Confirms that the server holds the far position before Ann leaves. Otherwise the last save
  // could carry an older x, pass the trigger and report nothing.
  ASSERT_EQ(s.out_line("  id="), cat("  id=", ann.session_id(),
                                      " uid=uid-ann name='Ann' role=player cash=$0 bank=$0 pos=(6000.0,10.0,10.0)"));
  ann.send_leave();
  EXPECT_EQ(s.out_line("[db] session-end"), "[db] session-end save failed: saving player uid-ann");
}

TEST(ConsoleCommands, OfflineTargetsThatCannotBeAPlayerAreRefused) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  // One character over the limit of 64.
  const std::string long_uid(65, 'u');
  s.command("ban " + long_uid + " too long");
  EXPECT_EQ(s.err_line("[ban]"), "[ban] refused: a player UID or name has 1 to 64 characters and no NUL");
  // A very long line must still arrive as one command and meet the same length check, not be split
  // into several.
  s.command("op " + std::string(60000, 'o'));
  EXPECT_EQ(s.err_line("[op]"), "[op] refused: a player UID or name has 1 to 64 characters and no NUL");
  // Refused targets leave no row, and nobody has joined, so the table is still empty.
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM players"), (std::vector<std::vector<std::string>>{{"0"}}));

  // The longest UID a join can carry, in characters, is still a target.
  std::string longest;
  // Each step adds one character of two UTF-8 bytes, 64 characters in 128 bytes. A limit counted
  // in bytes would refuse this UID.
  for (int i = 0; i < 64; ++i) longest += "\xC3\xA9";
  s.command("ban " + longest);
  EXPECT_EQ(s.out_line("[ban]"), "[ban] offline-banned '" + longest + "'");
  s.command("op " + std::string(64, 'o'));
  EXPECT_EQ(s.out_line("[op]"), "[op] granted admin role to '" + std::string(64, 'o') + "'");
}

TEST(ConsoleCommands, IpBansAreStoredCanonicalAndLifted) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  // The address is brought to its standard form before it is stored, so the ban can be lifted
  // below using a different spelling.
  s.command("banip 2001:DB8:0:0:0:0:0:1 spam");
  EXPECT_EQ(s.out_line("[banip]"), "[banip] banned IP '2001:db8::1' (spam)");
  EXPECT_EQ(s.query("SELECT ip, reason FROM banned_ips"),
            (std::vector<std::vector<std::string>>{{"2001:db8::1", "spam"}}));
  s.command("unbanip 2001:DB8::1");
  EXPECT_EQ(s.out_line("[unbanip]"), "[unbanip] removed IP ban for '2001:db8::1'");
  s.command("unbanip 2001:db8::1");
  // Lifting a ban twice does no harm; the second time is reported as not banned.
  EXPECT_EQ(s.out_line("[unbanip]"), "[unbanip] IP '2001:db8::1' was not banned");
  s.command("unbanip not-an-address");
  EXPECT_EQ(s.out_line("[unbanip]"), "[unbanip] IP 'not-an-address' was not banned");
  // Neither an address nor a known player, so there is nothing to ban.
  s.command("banip Nobody");
  EXPECT_EQ(s.err_line("[banip]"), "[banip] could not resolve IP for 'Nobody'");

  // Every player on the banned address goes; their UIDs are not banned.
  TestClient carl(s.port()), dina(s.port());
  join(carl, "uid-carl", "Carl");
  join(dina, "uid-dina", "Dina");
  s.command("banip carl cheating");
  EXPECT_EQ(s.out_line("[banip]"), "[banip] banned IP '127.0.0.1' (cheating)");
  EXPECT_EQ(refusal_text(carl), "IP Banned: cheating");
  EXPECT_EQ(refusal_text(dina), "IP Banned: cheating");
  // Eve has a new UID, so only the address can be the ground for refusing her.
  TestClient eve(s.port());
  auto refused = eve.join("uid-eve", "Eve");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->reply.text, "IP Banned: cheating");

  // Lifting the ban also lifts the kick cool-down of that address.
  s.command("unbanip 127.0.0.1");
  EXPECT_EQ(s.out_line("[unbanip]"), "[unbanip] removed IP ban for '127.0.0.1'");
  TestClient fred(s.port());
  // The join helper returns 0 when refused, so a non-zero id shows that the address is admitted at
  // once.
  EXPECT_NE(join(fred, "uid-fred", "Fred"), 0u);

  // An offline player is found by the last address stored for the UID.
  s.command("banip uid-carl");
  // Carl was removed earlier, so his address comes from the database. With no reason typed, the
  // default one is used.
  EXPECT_EQ(s.out_line("[banip]"), "[banip] banned IP '127.0.0.1' (IP banned by console)");
  // Fred is online at that address and is removed although the command named someone else.
  EXPECT_EQ(refusal_text(fred), "IP Banned: IP banned by console");
  // Needs no ordering, because both rows are expected to be equal.
  EXPECT_EQ(s.query("SELECT banned FROM players WHERE player_uid IN ('uid-carl', 'uid-dina')"),
            (std::vector<std::vector<std::string>>{{"0"}, {"0"}}));
}

TEST(ConsoleCommands, OpAndDeopChangeRoleListAndPermissions) {
  ConsoleServer s("[\"BOB\"]");
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  TestClient ann(s.port());
  const std::uint32_t ann_id = join(ann, "uid-ann", "Ann");

  // The second round grants a role Ann already has: the console line, the permissions and the
  // notice must all come again.
  for (int round = 0; round < 2; ++round) {
    s.command("op ann");
    EXPECT_EQ(s.out_line("[op]"), cat("[op] granted admin role to 'Ann' (id=", ann_id, ", uid=uid-ann)"));
    auto perms = next_permissions(ann);
    ASSERT_TRUE(perms.has_value());
    EXPECT_TRUE(perms->admin);
    EXPECT_EQ(next_notice_text(ann, "Admin Role"), "You have been granted server admin privileges.");
    // Clears leftovers, so that the second round cannot be satisfied by messages from the first.
    ann.discard_pending();
  }
  EXPECT_EQ(s.query("SELECT role FROM players WHERE player_uid = 'uid-ann'"),
            (std::vector<std::vector<std::string>>{{"admin"}}));

  // The role was granted by name and is revoked by UID, again in another case; both lead to the
  // same session.
  s.command("deop UID-ANN");
  EXPECT_EQ(s.out_line("[deop]"), cat("[deop] revoked admin role from 'Ann' (id=", ann_id, ", uid=uid-ann)"));
  auto perms = next_permissions(ann);
  ASSERT_TRUE(perms.has_value());
  EXPECT_FALSE(perms->admin);
  EXPECT_EQ(next_notice_text(ann, "Admin Role"), "Your server admin privileges were revoked.");
  EXPECT_EQ(s.query("SELECT role FROM players WHERE player_uid = 'uid-ann'"),
            (std::vector<std::vector<std::string>>{{"player"}}));

  // Bob has no UID: the list's "BOB" names him. deop in another case removes
  // that entry, so a rejoin brings no admin rights back.
  {
    TestClient bob(s.port());
    // Joins directly, because the join helper would discard the permissions read next. The empty
    // UID makes the server derive one from the name, "name_bob", which the fallback option
    // permits.
    auto reply = bob.join("", "Bob");
    ASSERT_TRUE(reply && reply->reply.status == tvsa::kStatusAdmitted);
    auto joined = next_permissions(bob);
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE(joined->admin);
    bob.discard_pending();
    s.command("deop bob");
    EXPECT_EQ(s.out_line("[deop]"), cat("[deop] revoked admin role from 'Bob' (id=", reply->reply.session_id,
                                        ", uid=name_bob)"));
    auto revoked = next_permissions(bob);
    ASSERT_TRUE(revoked.has_value());
    EXPECT_FALSE(revoked->admin);
    bob.send_leave();
    // Waits for the answer to the leave, so that the old session is over before the same name
    // joins again.
    ASSERT_TRUE(bob.receive_join_reply().has_value());
  }
  TestClient bob_again(s.port());
  ASSERT_TRUE(bob_again.join("", "Bob").has_value());
  auto rejoined = next_permissions(bob_again);
  ASSERT_TRUE(rejoined.has_value());
  EXPECT_FALSE(rejoined->admin);

  // An offline op reaches the player at the next join.
  s.command("op uid-later");
  // No id appears in the answer, as no session exists yet; the role is stored under the UID and
  // applied at the join below.
  EXPECT_EQ(s.out_line("[op]"), "[op] granted admin role to 'uid-later'");
  TestClient later(s.port());
  ASSERT_TRUE(later.join("uid-later", "Later").has_value());
  auto later_perms = next_permissions(later);
  ASSERT_TRUE(later_perms.has_value());
  EXPECT_TRUE(later_perms->admin);
  s.command("deop uid-later");
  EXPECT_EQ(s.out_line("[deop]"), cat("[deop] revoked admin role from 'Later' (id=", later.session_id(),
                                      ", uid=uid-later)"));
}

TEST(ConsoleCommands, ReloadSwapsResourcesAndListsTheServerAgain) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  // The listing at startup has to arrive first, so that the second heartbeat can be put down to
  // the reload.
  ASSERT_TRUE(s.relay.wait_heartbeat(1).has_value());
  s.add_resource("beta");
  s.command("reload");
  EXPECT_EQ(s.out_line("[reload]"), "[reload] reloaded 2 Lua resource(s).");
  // The regular interval is 30 seconds, so a heartbeat within 2 seconds comes from the reload and
  // not from the timer.
  ASSERT_TRUE(s.relay.wait_heartbeat(2, 2s).has_value());
  s.command("status");
  EXPECT_EQ(s.out_line("[status]"), cat("[status] 'Console Test' addr=127.0.0.1:", s.port(),
                                        " players=0/8 ws_auth=0 resources=[alpha, beta]"));

  // A resources folder that cannot be listed: the failure, no heartbeat, and
  // the server runs on with nothing loaded.
  std::filesystem::remove_all(s.resources_dir());
  // A plain file now stands where the folder was, so listing it fails on any user account, which a
  // change of permissions would not guarantee.
  write_file(s.resources_dir(), "not a folder");
  s.command("reload");
  const std::string failed = s.err_line("[reload]");
  // Only the beginning is compared, because the rest may carry the operating system's own error
  // text.
  EXPECT_EQ(failed.rfind("[reload] failed: reading resources dir", 0), 0u) << failed;
  s.command("status");
  EXPECT_EQ(s.out_line("[status]"), cat("[status] 'Console Test' addr=127.0.0.1:", s.port(),
                                        " players=0/8 ws_auth=0 resources=[]"));
  // Still the startup listing and the one successful reload. The status answer above shows that
  // the failed reload is finished by the time of this count.
  EXPECT_EQ(s.relay.heartbeats().size(), 2u);
}

// Lines typed right before `stop` (a launcher or a script writing them in one
// go) are still carried out, in order, before the server shuts down.
TEST(ConsoleCommands, LinesBeforeStopAreCarriedOutBeforeShutdown) {
  ConsoleServer s;
  ASSERT_TRUE(s.started()) << s.server->startup_error();
  TestClient amy(s.port());
  join(amy, "uid-amy", "Amy");
  // One write puts all three lines into the pipe together, so "stop" may already be waiting while
  // the first is being carried out.
  s.server->process().write_stdin("say going down\nop uid-amy\nstop\n");
  auto exit = s.server->process().wait_exit(10s);
  ASSERT_TRUE(exit && exit->exited);
  EXPECT_EQ(exit->code, 0);
  // The message reached the client's socket before the server ended, so it can still be read after
  // the process is gone.
  auto chat = amy.receive_chat();
  ASSERT_TRUE(chat.has_value());
  EXPECT_EQ(chat->text, "going down");
  const auto lines = s.server->process().out().all();
  // Looks for a whole line anywhere in the output, so these checks prove that the lines were
  // printed but not their order.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("[say] going down"));
  // Amy is the first to join a fresh server, which gives her id 1.
  EXPECT_TRUE(has("[op] granted admin role to 'Amy' (id=1, uid=uid-amy)")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace tovrik::testing
