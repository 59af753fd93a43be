// Session ends and the world-sync authority, as the players see them.
#include <gtest/gtest.h>

#include "proto/tvcp_kind8.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

// The dash is spelled as its UTF-8 bytes, so the comparison does not depend on the character set
// of the source.
constexpr const char* kRecentlyKicked = "Recently kicked \xE2\x80\x94 please wait 5 seconds before rejoining.";

// kickme gives a reason and banme gives none, so the ban falls back to the default text "Banned by
// server".
const TestResource kEnder{"ender", R"(
commands.register("kickme", "", function(player, args) players.kick(player.id, "Kicked by script") end)
commands.register("banme", "", function(player, args) players.ban(player.id) end)
)"};

// Keeps order and repeats, because the tests count how often the same datagram was sent.
std::vector<wire::Bytes> of_kind(const std::vector<wire::Bytes>& all, std::uint8_t kind) {
  std::vector<wire::Bytes> out;
  for (const auto& d : all)
    if (is_tvcp_kind(d, kind)) out.push_back(d);
  return out;
}

// `inner` is the number of the body type, such as Notice::kNumber. Callers may therefore use
// std::get on the results without asking which alternative is held.
std::vector<tvcp::GameMessage> games(const std::vector<wire::Bytes>& all, std::uint8_t inner) {
  std::vector<tvcp::GameMessage> out;
  for (const auto& d : all)
    if (is_game_message(d, inner)) out.push_back(*tvcp::decode_game_message(d));
  return out;
}

TEST(SessionEnd, KickTellsThePlayerTwiceTheOthersTwiceAndSetsACoolDown) {
  // With 16 slots an authority is elected, which the permission checks below depend on; with 40
  // there would be none to pass on.
  TestServer server({.toml = {{"max_players", "16"}}, .resources = {kEnder}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto victim = server.joined_client("uid-victim", "Victim");
  auto second = server.joined_client("uid-second", "Second");
  auto third = server.joined_client("uid-third", "Third");
  ASSERT_TRUE(victim && second && third);
  for (auto* c : {victim.get(), second.get(), third.get()}) c->discard_pending();
  const std::uint32_t V = victim->session_id(), S = second->session_id();

  victim->send_chat("/kickme");
  auto to_victim = victim->receive_all(400ms);
  std::vector<std::string> replies;
  for (const auto& d : to_victim)
    if (auto r = decode_join_reply(d)) {
      // A kick uses the same reply as a refused join, although this player had joined long before.
      // It carries no capabilities.
      EXPECT_EQ(r->reply.status, tvsa::kStatusRefused);
      EXPECT_FALSE(r->capabilities);
      replies.push_back(r->reply.text);
    }
  EXPECT_EQ(replies, (std::vector<std::string>{"Kicked by script", "Kicked by script"}));
  // The notice comes once, unlike the refusal, which is sent twice.
  auto notices = games(to_victim, tvcp::Notice::kNumber);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(std::get<tvcp::Notice>(notices[0].body), (tvcp::Notice{"Disconnected", "Kicked by script"}));

  // The others: the leave datagram twice, and the authority passes from the
  // victim (the first to join) to the next lowest id.
  const auto leave = tvcp::encode_leave_state(V, "Victim");
  for (auto* other : {second.get(), third.get()}) {
    auto got = other->receive_all(400ms);
    auto leaves = of_kind(got, tvcp::kKindLeave);
    ASSERT_EQ(leaves.size(), 2u);
    for (const auto& d : leaves) EXPECT_EQ(d, wire::Bytes(leave.begin(), leave.end()));
    auto perms = games(got, tvcp::PermissionsUpdate::kNumber);
    // The permissions are sent twice as well. Both copies name the second player as authority, and
    // the flag is false because this server lists no admins.
    ASSERT_EQ(perms.size(), 2u);
    for (const auto& p : perms)
      EXPECT_EQ(std::get<tvcp::PermissionsUpdate>(p.body), (tvcp::PermissionsUpdate{S, false}));
    auto hosts = games(got, tvcp::Notice::kNumber);
    // Only the new authority gets the host notice; the third player learns of the change from the
    // permissions alone.
    if (other == second.get()) {
      ASSERT_EQ(hosts.size(), 1u);
      EXPECT_EQ(std::get<tvcp::Notice>(hosts[0].body),
                (tvcp::Notice{"World Sync Host", "You are now the server World-Sync authority."}));
    } else {
      EXPECT_TRUE(hosts.empty());
    }
  }

  // The three quiet times of 400 ms above add up to little more than a second, so this attempt
  // falls well within the 5 seconds the refusal names.
  auto again = server.client();
  again->send_join("uid-victim", "Victim");
  auto refused = again->receive_join_reply(2s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reply.text, kRecentlyKicked);
}

TEST(SessionEnd, BanRecordsTheBanAndSetsNoCoolDown) {
  TestServer server({.resources = {kEnder}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto victim = server.joined_client("uid-banned", "Banned");
  ASSERT_TRUE(victim);
  victim->discard_pending();
  victim->send_chat("/banme");
  auto got = victim->receive_all(400ms);
  // The refusal must be the first datagram. If nothing came, at() throws and the test fails
  // instead of reading past the end.
  auto reply = decode_join_reply(got.at(0));
  ASSERT_TRUE(reply);
  // The reply puts "Banned: " before the reason, while the notice carries "Banned" as its title
  // and the bare reason as its text.
  EXPECT_EQ(reply->reply.text, "Banned: Banned by server");
  auto notices = games(got, tvcp::Notice::kNumber);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(std::get<tvcp::Notice>(notices[0].body), (tvcp::Notice{"Banned", "Banned by server"}));

  // No cool-down: the address is welcome at once, the UID is banned for good.
  auto other = server.joined_client("uid-other", "Other");
  EXPECT_TRUE(other) << "a ban sets no cool-down on the address";
  // Joining from a second loopback address shows that the refusal follows the UID and not the
  // address.
  auto back = server.client("127.0.0.2");
  back->send_join("uid-banned", "Banned");
  auto refused = back->receive_join_reply(2s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reply.text, "Banned: Banned by server");
}

TEST(SessionEnd, LeavingSetsNoCoolDownAndEndsOnce) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto player = server.joined_client("uid-leaver", "Leaver");
  auto watcher = server.joined_client("uid-watcher", "Watcher");
  ASSERT_TRUE(player && watcher);
  watcher->discard_pending();
  player->send_leave();
  player->send_leave();  // a second leave finds no session: nothing more
  auto got = watcher->receive_all(400ms);
  // One ended session sends the leave datagram twice. If the second leave ended a session again,
  // there would be more than two.
  EXPECT_EQ(of_kind(got, tvcp::kKindLeave).size(), 2u);
  auto back = server.joined_client("uid-leaver", "Leaver");
  EXPECT_TRUE(back) << "a player who left may rejoin at once";
}

TEST(Authority, ElectedOnlyOnSmallServers) {
  // The same steps run on both servers, and `elects` picks the expected result: 16 slots give an
  // authority, 40 give none.
  struct Case {
    const char* max_players;
    bool elects;
  } cases[] = {{"16", true}, {"40", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_players);
    // Settings are passed as TOML text, so the list of admins brings its own brackets and quotes.
    TestServer server({.toml = {{"max_players", c.max_players}, {"admins", "[\"uid-admin\"]"}}});
    ASSERT_TRUE(server.started()) << server.startup_error();
    auto first = server.client();
    ASSERT_TRUE(first->join("uid-first", "First"));
    const std::uint32_t F = first->session_id();
    auto got = first->receive_all(300ms);
    auto perms = games(got, tvcp::PermissionsUpdate::kNumber);
    ASSERT_EQ(perms.size(), 2u);
    // An authority id of 0 tells the player that there is no authority.
    EXPECT_EQ(std::get<tvcp::PermissionsUpdate>(perms[0].body).authority_id, c.elects ? F : 0u);
    EXPECT_EQ(games(got, tvcp::Notice::kNumber).size(), c.elects ? 1u : 0u);

    // A later player learns the authority from its own permissions; a listed
    // admin is told it is one.
    auto admin = server.client();
    ASSERT_TRUE(admin->join("uid-admin", "Boss"));
    auto admin_perms = games(admin->receive_all(300ms), tvcp::PermissionsUpdate::kNumber);
    ASSERT_EQ(admin_perms.size(), 2u);
    // The first value is the authority and the second tells whether the receiver is an admin. The
    // two are independent: the admin gets true here without being the authority.
    EXPECT_EQ(std::get<tvcp::PermissionsUpdate>(admin_perms[0].body),
              (tvcp::PermissionsUpdate{c.elects ? F : 0u, true}));
    EXPECT_TRUE(games(first->receive_all(300ms), tvcp::PermissionsUpdate::kNumber).empty())
        << "a join that does not change the authority tells nobody else";

    // The authority leaving moves it on (small server) or changes nothing.
    first->send_leave();
    auto after = admin->receive_all(400ms);
    auto moved = games(after, tvcp::PermissionsUpdate::kNumber);
    if (c.elects) {
      // The admin is now the only session left and so has the lowest id. It is told twice, and its
      // admin flag stays set.
      ASSERT_EQ(moved.size(), 2u);
      EXPECT_EQ(std::get<tvcp::PermissionsUpdate>(moved[0].body),
                (tvcp::PermissionsUpdate{admin->session_id(), true}));
    } else {
      // There was no authority to lose, so the leave causes no permissions update at all.
      EXPECT_TRUE(moved.empty());
    }
  }
}

// Follows the token through one handover and one leave. The server must remember the holder,
// refuse a handover from somebody who is neither holder nor admin, and choose a new holder when
// the old one goes.
TEST(SessionEnd, Kind8TokenPassesToTheLowestRemainingSession) {
  TestServer server({.toml = {{"max_players", "40"}, {"admins", "[\"uid-admin\"]"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  // The order of joining matters: the first to join gets the lowest id, and the last part of the
  // test needs that to be `low`.
  auto low = server.joined_client("uid-low", "Low");
  auto admin = server.joined_client("uid-admin", "Admin");
  auto holder = server.joined_client("uid-holder", "Holder");
  ASSERT_TRUE(low && admin && holder);
  // Only the receiver of the token varies, so two updates for the same receiver are equal whoever
  // sends them.
  auto token = [](std::uint32_t to) {
    tvcp::Kind8Message m;
    m.body = tvcp::Kind8TokenUpdate{true, 0, to, 0, 0};
    return tvcp::encode_kind8_message(m);
  };
  for (auto* c : {low.get(), admin.get(), holder.get()}) c->discard_pending();

  admin->send_raw(token(holder->session_id()));
  // Seeing the update at `low` proves that the server has handled the handover before `low` makes
  // its own attempt.
  ASSERT_TRUE(low->receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKind8); }, 2s));
  // The lowest id cannot hand on a token it does not hold.
  low->send_raw(token(admin->session_id()));
  EXPECT_FALSE(admin->receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKind8); }, 300ms));
  // Once the holder leaves, it does.
  holder->send_leave();
  low->discard_pending();
  // These are the same bytes that were refused above. Only the holder has changed, so their
  // arrival at the admin shows that the token passed to `low`.
  low->send_raw(token(admin->session_id()));
  EXPECT_TRUE(admin->receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKind8); }, 2s));
}

}  // namespace
}  // namespace tovrik::testing
