// Admission of join requests against the running server: the ordered checks
// with their refusal texts, cool-downs after a kick, identities, the player
// limit and takeovers, the capability byte and the welcome a player gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "proto/tvcp_kind6.h"
#include "server/db/bans.h"
#include "server/db/players.h"
#include "server/net/password_digest.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

// These UIDs differ only in their first digit, so a case that swaps one for another changes the
// identity and nothing else about the request.
constexpr const char* kUid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr const char* kVictimUid = "1a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr const char* kOtherUid = "2a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr const char* kThirdUid = "3a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr const char* kBannedUid = "4a1b2c3d4e5f60718293a4b5c6d7e8f9";
// The dash is spelled out as its three UTF-8 bytes because the reply text is compared byte for
// byte; a plain hyphen would not match.
constexpr const char* kRecentlyKicked = "Recently kicked \xE2\x80\x94 please wait 5 seconds before rejoining.";

// A refusal as the client sees it: the reply, then the notice with the same
// text (a request within its address's admission budget gets both, however
// small it is).
void expect_refused(TestClient& client, const std::string& text, bool with_notice = true) {
  // A failed ASSERT in this helper returns from the helper only, so the calling test still runs on
  // to its own checks.
  auto reply = client.receive_join_reply(2s);
  ASSERT_TRUE(reply) << "no reply, expected: " << text;
  EXPECT_EQ(reply->reply.status, tvsa::kStatusRefused);
  // A refusal carries session id 0 even when the request used up an id on the server, as a banned
  // player's does.
  EXPECT_EQ(reply->reply.session_id, 0u);
  EXPECT_EQ(reply->reply.text, text);
  // The capability byte comes only with an accepting reply, and then only if it has a bit set.
  EXPECT_FALSE(reply->capabilities);
  if (with_notice) {
    auto notice = client.receive_game(tvcp::Notice::kNumber, 1s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(std::get<tvcp::Notice>(notice->body), (tvcp::Notice{"Connection Rejected", text}));
  }
}

// Each case runs its own server with its own settings and database rows, so a ban or a password of
// one case cannot decide the outcome of the next.
TEST(Admission, PasswordBansAndTheirTexts) {
  // One join request and its expected outcome. `prepare` puts rows in the database and is null
  // where none are needed, `toml` holds the settings that differ from the test defaults, and an
  // empty `uid` stands for a client that has none.
  struct Case {
    const char* what;
    std::function<void(Database&)> prepare;
    std::vector<std::pair<std::string, std::string>> toml;
    std::string uid;
    std::uint64_t digest;
    std::string refusal;  // empty: admitted
  } cases[] = {
      {"wrong password", nullptr, {{"password", "\"open sesame\""}}, kUid, 12345, "Invalid server password"},
      {"right password", nullptr, {{"password", "\"open sesame\""}}, kUid,
       compute_password_digest("open sesame"), ""},
      {"any digest on an open server", nullptr, {}, kUid, 999, ""},
      {"IP ban with a reason",
       [](Database& db) { ASSERT_TRUE(upsert_ip_ban(db, "127.0.0.1", "griefing")); }, {}, kUid, 0,
       "IP Banned: griefing"},
      {"IP ban without a reason", [](Database& db) { ASSERT_TRUE(upsert_ip_ban(db, "127.0.0.1", "")); }, {},
       kUid, 0, "Your IP address is banned from this server"},
      {"another IP's ban", [](Database& db) { ASSERT_TRUE(upsert_ip_ban(db, "127.0.0.9", "x")); }, {}, kUid, 0,
       ""},
      {"player ban with a reason", [](Database& db) { ASSERT_TRUE(ban_player_in_db(db, kUid, "cheating")); },
       {}, kUid, 0, "Banned: cheating"},
      {"player ban without a reason", [](Database& db) { ASSERT_TRUE(ban_player_in_db(db, kUid, "")); }, {},
       kUid, 0, "You are banned from this server"},
      {"persistent UID required, none given", nullptr, {{"allow_name_fallback_uid", "false"}}, "", 0,
       "This server requires a persistent player UID (join via Launcher)."},
      {"persistent UID required, fallback given", nullptr, {{"allow_name_fallback_uid", "false"}}, "name_bob", 0,
       "This server requires a persistent player UID (join via Launcher)."},
      {"persistent UID required and given", nullptr, {{"allow_name_fallback_uid", "false"}}, "0123abcd", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server({.toml = c.toml, .prepare_database = c.prepare});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto client = server.client();
    tvsa::JoinRequest request;
    request.player_uid = c.uid;
    request.display_name = "Ann";
    request.password_digest = c.digest;
    client->send_join(request);
    // The accepting branch checks the greeting too; the refusing one expects the exact text, which
    // tells which of the checks turned the request away.
    if (c.refusal.empty()) {
      auto reply = client->receive_join_reply(2s);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
      EXPECT_EQ(reply->reply.text, "Connected to Tovrik Dedicated Server");
    } else {
      expect_refused(*client, c.refusal);
      // The reply and the notice have been taken by now, so anything left would be a repeat or a
      // piece of the welcome, and a refused client gets neither.
      EXPECT_TRUE(client->receive_all(300ms).empty());
    }
  }
}

TEST(Admission, ImplicitJoinByPlayerState) {
  // With a password, a state from an unknown address gets the bare refusal.
  {
    TestServer server({.toml = {{"password", "\"pw\""}}});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto client = server.client();
    client->send_state(make_state("Sneak", {1, 2, 3}));
    expect_refused(*client, "Invalid server password", /*with_notice=*/false);
    // with_notice=false only skips the wait for a notice. This line is what proves that none is
    // sent.
    EXPECT_TRUE(client->receive_all(300ms).empty());
  }
  // Without one it makes a join that, like any other, waits for the address
  // to speak again: nothing is sent back. The next state (a client sends
  // many a second) makes the session (welcome, but no accepting reply) and
  // counts as its first.
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  // The watcher joins first and drops its own welcome, so a state it receives later can only be
  // one relayed from the walker.
  auto watcher = server.joined_client("uid-watch", "Watch");
  ASSERT_TRUE(watcher);
  watcher->discard_pending();
  auto client = server.client();
  // The two states carry different positions, so the relayed one shows which of them got through:
  // {40, 50, 60} would be the one that only began the join, {50, 60, 70} the one that completed
  // it.
  client->send_state(make_state("Walker", {40, 50, 60}, tvcp::kKindPlayerState));
  EXPECT_TRUE(client->receive_all(300ms).empty());
  EXPECT_FALSE(watcher->receive_state(100ms)) << "relayed before the join went on";
  client->send_state(make_state("Walker", {50, 60, 70}, tvcp::kKindPlayerState));
  auto got = client->receive_all(400ms);
  EXPECT_FALSE(got.empty()) << "no welcome";
  // The player never asked to join, so the welcome has to arrive without a join reply among its
  // datagrams.
  for (const auto& d : got) EXPECT_FALSE(is_join_reply(d)) << "no reply for an implicit join";
  auto relayed = watcher->receive_state(2s);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->name, "Walker");
  EXPECT_EQ(relayed->position, (wire::Vec3{50, 60, 70}));
}

// The steps build on one another: with a single place, the first session must stay open for the
// second player to find the server full, and the takeover must succeed for the last request to be
// refused.
TEST(Admission, RepeatedRequestsTheLimitAndTakeovers) {
  TestServer server({.toml = {{"max_players", "1"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto first = server.client();
  auto r1 = first->join("uid-same", "First");
  ASSERT_TRUE(r1);
  ASSERT_EQ(r1->reply.status, tvsa::kStatusAdmitted);
  // The same address asking again within a second of its reply gets no
  // answer; later it gets the same id again, and nothing else.
  first->discard_pending();
  // The UID and the name differ on purpose: the request is still matched to the open session by
  // the address it comes from.
  first->send_join("uid-other", "Renamed");
  EXPECT_TRUE(first->receive_all(300ms).empty());
  // Together with the 300 ms just spent listening this makes at least 1.3 seconds since the first
  // reply, past the one second in which a repeat is ignored.
  std::this_thread::sleep_for(1s);
  auto again = first->join("uid-other", "Renamed");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reply.status, tvsa::kStatusAdmitted);
  // The session keeps its first identity as well: the takeover further down uses "uid-same", and
  // on a full server it works only if that UID is still the one in the session.
  EXPECT_EQ(again->reply.session_id, r1->reply.session_id);
  EXPECT_TRUE(first->receive_all(300ms).empty());

  // Another player finds the server full.
  auto second = server.client();
  second->send_join("uid-second", "Second");
  expect_refused(*second, "Server is full");

  // The same UID from elsewhere takes the session over, though the server is full.
  auto takeover = server.client("127.0.0.2");
  auto r3 = takeover->join("uid-same", "Back");
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->reply.status, tvsa::kStatusAdmitted);
  // A takeover opens a new session with a higher id; the old id is not handed on.
  EXPECT_GT(r3->reply.session_id, r1->reply.session_id);
  // The player who is replaced learns of it through a join reply with the refused status, the same
  // form in which a kick is delivered.
  auto ended = first->receive_join_reply(2s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reply.status, tvsa::kStatusRefused);
  EXPECT_EQ(ended->reply.text, "Reconnected from another session");

  // A takeover sets no cool-down: the old address may come back at once
  // (and finds the one place taken again).
  auto back = server.client();
  // The UID is a new one, so this is no takeover. The text tells the outcomes apart: a cool-down
  // would answer with the "Recently kicked" line.
  back->send_join("uid-fresh", "Fresh");
  expect_refused(*back, "Server is full");
}

// Without a UID, one is made from the name: lower-case, with the space and the punctuation
// dropped, so "Bob Smith!" gives name_bobsmith. If nothing is left, as with "!!!", the session id
// is used instead. A UID that the client sends with the name_ prefix is kept as it is.
TEST(Admission, FallbackIdentitiesAndUnusedIds) {
  TestServer server({.file_database = true});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto bob = server.joined_client("", "Bob Smith!");
  auto bang = server.joined_client("", "!!!");
  auto named = server.joined_client("name_given", "Whoever");
  auto blank = server.joined_client("", "   ");
  ASSERT_TRUE(bob && bang && named && blank);
  const std::uint32_t bang_id = bang->session_id();
  // The file is read only after the server has stopped, so none of its writes can still be
  // outstanding.
  ASSERT_TRUE(server.stop());

  Database db = server.open_database();
  char peer_uid[32];
  // Eight hex digits with leading zeros: session id 2 gives peer_00000002. With the terminator
  // that is 14 bytes, well within the buffer.
  std::snprintf(peer_uid, sizeof peer_uid, "peer_%08x", bang_id);
  struct Row {
    std::string uid;
    std::string name;
  } rows[] = {
      {"name_bobsmith", "Bob Smith!"},
      {peer_uid, "!!!"},
      {"name_given", "Whoever"},
  };
  for (const auto& r : rows) {
    // Two failures are told apart by the result: the query itself may fail, or it may succeed and
    // find no row.
    auto row = fetch_player(db, r.uid);
    ASSERT_TRUE(row.ok() && row->has_value()) << r.uid;
    EXPECT_EQ((*row)->display_name, r.name);
  }
  // A blank name becomes Player{id}; its UID is the peer_ form of that id.
  char blank_uid[32];
  std::snprintf(blank_uid, sizeof blank_uid, "peer_%08x", blank->session_id());
  auto blank_row = fetch_player(db, blank_uid);
  ASSERT_TRUE(blank_row.ok() && blank_row->has_value());
  // The name has the id in decimal while the UID has it in hex: id 10 would give Player10 and
  // peer_0000000a.
  EXPECT_EQ((*blank_row)->display_name, "Player" + std::to_string(blank->session_id()));
}

TEST(Admission, RefusalsFromTheBanOnConsumeASessionId) {
  TestServer server({.prepare_database = [](Database& db) { ASSERT_TRUE(ban_player_in_db(db, kBannedUid, "")); }});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto first = server.joined_client("uid-1", "One");
  ASSERT_TRUE(first);
  // Ids count up from 1 on a fresh server, which is what lets the test name the exact id expected
  // after the refusal.
  EXPECT_EQ(first->session_id(), 1u);
  auto banned = server.client();
  banned->send_join(kBannedUid, "Nope");
  expect_refused(*banned, "You are banned from this server");
  auto next = server.joined_client("uid-2", "Two");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->session_id(), 3u) << "the banned request used id 2";
}

// The byte is a sum of bits: 1 when allow_trainer is false, 2 when admin_trainer is true, 4 when
// accounts are required. So false, true, true gives 1 + 2 + 4 = 7.
TEST(Admission, CapabilityByte) {
  struct Case {
    const char *allow_trainer, *admin_trainer, *accounts;
    // Empty when no bit is set: the reply then leaves the byte out instead of sending a zero.
    std::optional<std::uint8_t> byte;
  } cases[] = {
      {"true", "true", "false", 2},
      {"false", "true", "true", 7},
      {"true", "false", "false", std::nullopt},
      {"false", "false", "false", 1},
      {"true", "false", "true", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cat(c.allow_trainer, " ", c.admin_trainer, " ", c.accounts));
    TestServer server({.toml = {{"allow_trainer", c.allow_trainer},
                                {"admin_trainer", c.admin_trainer},
                                {"require_account_auth", c.accounts}}});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto client = server.client();
    auto reply = client->join("uid-cap", "Cap");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
    EXPECT_EQ(reply->capabilities, c.byte);
  }
}

TEST(Admission, KickCoolDownByAddressAndByUid) {
  // The script's command lets a player have itself kicked from the chat, which gives the test a
  // real kick with a known reason.
  TestServer server({.resources = {{"kicker", R"(
commands.register("leave", "kicks you", function(player, args)
  players.kick(player.id, "Kicked by script")
end)
)"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto victim = server.joined_client(kVictimUid, "Victim");
  ASSERT_TRUE(victim);
  victim->discard_pending();
  victim->send_chat("/leave");
  auto kicked = victim->receive_join_reply(2s);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->reply.text, "Kicked by script");

  // The cool-down holds for the address and for the UID separately, so either match is enough for
  // a refusal. The order matters: the last try comes from the address that was refused just before
  // it, so its success also shows that a refusal starts no cool-down of its own.
  struct Try {
    const char* what;
    const char* ip;
    const char* uid;
    bool admitted;
  } tries[] = {
      {"same address, other UID", "127.0.0.1", kOtherUid, false},
      {"other address, same UID", "127.0.0.2", kVictimUid, false},
      {"other address, other UID", "127.0.0.2", kThirdUid, true},
  };
  for (const auto& t : tries) {
    SCOPED_TRACE(t.what);
    auto client = server.client(t.ip);
    client->send_join(t.uid, "Again");
    if (t.admitted) {
      auto reply = client->receive_join_reply(2s);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
    } else {
      expect_refused(*client, kRecentlyKicked);
    }
  }
  // Five seconds on, the victim may come back from where it was kicked.
  std::this_thread::sleep_for(5100ms);
  // Both the address and the UID are those of the kick, so this join succeeds only if both
  // cool-downs have run out.
  auto back = server.client();
  auto reply = back->join(kVictimUid, "Victim");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
}

TEST(Admission, WelcomeOfANewAndAReturningPlayer) {
  TestServer server({.toml = {{"max_players", "40"}},
                     .prepare_database =
                         [](Database& db) {
                           // Logging in creates the player's row and returns its record; only the
                           // money and the position are changed before it is saved back, so the
                           // other fields stay as a real login leaves them.
                           auto login = login_player(db, "uid-back", "Back");
                           ASSERT_TRUE(login);
                           PlayerRecord r = login->record;
                           r.cash = 150;
                           r.bank = 2500;
                           r.last_x = 100;
                           r.last_y = 200;
                           r.last_z = 30;
                           ASSERT_TRUE(save_players_batch(db, std::span<const PlayerRecord>(&r, 1)));
                         }});
  ASSERT_TRUE(server.started()) << server.startup_error();

  // A new player: reply, permissions twice (no authority with 40 places),
  // money twice, and no teleport.
  auto fresh = server.client();
  ASSERT_TRUE(fresh->join("uid-new", "New"));
  auto got = fresh->receive_all(400ms);
  // The message number is the byte at offset 6 of a game message. Collecting just those keeps the
  // order of arrival, and comparing the whole list also rules out a teleport or any further game
  // message.
  std::vector<std::uint8_t> kinds;
  for (const auto& d : got)
    if (is_tvcp_kind(d, tvcp::kKindGameMessage)) kinds.push_back(d[6]);
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{tvcp::PermissionsUpdate::kNumber, tvcp::PermissionsUpdate::kNumber,
                                              tvcp::MoneyUpdate::kNumber, tvcp::MoneyUpdate::kNumber}));
  // Both copies are decoded, since the second must say the same as the first.
  for (const auto& d : got) {
    if (!is_game_message(d, tvcp::PermissionsUpdate::kNumber)) continue;
    EXPECT_EQ(std::get<tvcp::PermissionsUpdate>(tvcp::decode_game_message(d)->body),
              (tvcp::PermissionsUpdate{0, false}));
  }

  // A returning player gets its money and, after it, the saved position twice.
  auto back = server.client();
  ASSERT_TRUE(back->join("uid-back", "Back"));
  auto money = back->receive_game(tvcp::MoneyUpdate::kNumber, 2s);
  ASSERT_TRUE(money);
  EXPECT_EQ(std::get<tvcp::MoneyUpdate>(money->body), (tvcp::MoneyUpdate{150, 2500}));
  for (int i = 0; i < 2; ++i) {
    auto tp = back->receive_game(tvcp::Teleport::kNumber, 2s);
    ASSERT_TRUE(tp) << "teleport " << i;
    EXPECT_EQ(std::get<tvcp::Teleport>(tp->body), (tvcp::Teleport{100, 200, 30}));
  }
}

// The triggers make SQLite abort an UPDATE that sets last_ip or role, while other writes to the
// players table still work. The join thus meets exactly two failing writes.
TEST(Admission, WritesTheDatabaseRefusesAreReportedAndTheJoinGoesOn) {
  TestServer server({.toml = {{"admins", "[\"uid-ann\"]"}},
                     .prepare_database = [](Database& db) {
                       for (const char* sql : {
                                "CREATE TRIGGER refuse_last_ip BEFORE UPDATE OF last_ip ON players "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                                "CREATE TRIGGER refuse_role BEFORE UPDATE OF role ON players "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                            }) {
                         // Triggers are stored in the database itself, so they also act on the
                         // statements the server runs later.
                         auto done = db.execute(sql);
                         ASSERT_TRUE(done.ok()) << done.error().chain();
                       }
                     }});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto ann = server.client();
  ASSERT_TRUE(ann->join("uid-ann", "Ann"));
  // The listed admin is one for this session all the same.
  auto permissions = ann->receive_game(tvcp::PermissionsUpdate::kNumber, 2s);
  ASSERT_TRUE(permissions);
  EXPECT_TRUE(std::get<tvcp::PermissionsUpdate>(permissions->body).admin);

  // The answer to this command serves as a marker: once it is printed, the lines reported during
  // the join are already in the output and can be collected.
  server.console("status");
  ASSERT_TRUE(server.process().out().wait_for([](const std::string& l) { return l.starts_with("[status]"); }, 3s));
  std::vector<std::string> reported;
  for (const std::string& line : server.process().out().all())
    if (line.starts_with("[db]")) reported.push_back(line);
  // One line for each failed write, in the order in which the join makes them: first the address,
  // then the role.
  ASSERT_EQ(reported.size(), 2u) << ::testing::PrintToString(reported);
  EXPECT_TRUE(reported[0].starts_with("[db] last IP of player 'uid-ann' not saved: updating player last_ip: "))
      << reported[0];
  EXPECT_TRUE(reported[1].starts_with("[db] admin role of player 'uid-ann' not saved: updating player role: "))
      << reported[1];
  // SQLite's own message comes last, after the text that says which player and which write were
  // affected.
  for (const std::string& line : reported) EXPECT_TRUE(line.ends_with("database or disk is full")) << line;
}

TEST(Admission, NewcomerGetsTheOthersStatesThenTheirStoredKind6) {
  TestServer server({.toml = {{"max_players", "40"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto old = server.joined_client("uid-old", "Old");
  ASSERT_TRUE(old);
  old->send_state(make_state("Old", {4, 5, 6}));
  // Two messages of the same sub-type from one sender, told apart only by name, show that the
  // later one replaces the earlier in what the server stores.
  for (const char* name : {"first", "latest"}) {
    tvcp::Kind6Message k6;
    k6.body = tvcp::Kind6Sub3{1, 1, true, 0, name};
    old->send_raw(tvcp::encode_kind6_message(k6));
  }
  // UDP gives no confirmation, so the server gets time to take these in before the newcomer joins.
  // Otherwise they could reach the newcomer as live traffic and not as part of its welcome.
  std::this_thread::sleep_for(200ms);

  auto fresh = server.client();
  ASSERT_TRUE(fresh->join("uid-fresh", "Fresh"));
  std::vector<std::string> seen;  // the others' datagrams, in arrival order
  for (const auto& d : fresh->receive_all(400ms)) {
    // Either kind of player state counts here, as the test is about the order of arrival and not
    // about which of the two carries the state.
    if (is_tvcp_kind(d, tvcp::kKindPlayerState) || is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine)) {
      auto s = tvcp::decode_player_state(d);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->session_id, old->session_id());
      seen.push_back("state " + s->name);
    } else if (is_tvcp_kind(d, tvcp::kKind6)) {
      auto m = tvcp::decode_kind6_message(d);
      ASSERT_TRUE(m);
      // The sender set no id in its message, so the one that arrives here was filled in by the
      // server.
      EXPECT_EQ(m->sender_id, old->session_id());
      seen.push_back("kind6 " + std::get<tvcp::Kind6Sub3>(m->body).name);
    }
  }
  // Comparing the whole list checks the order and the number at once: "kind6 first" must be
  // absent, and the state must come before the message.
  EXPECT_EQ(seen, (std::vector<std::string>{"state Old", "kind6 latest"}));
}

}  // namespace
}  // namespace tovrik::testing
