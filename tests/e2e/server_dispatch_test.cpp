// Datagram dispatch against the running server: relay-layer pings, silence
// towards malformed traffic, and the gates that decide what a player's
// datagrams may carry to the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "proto/tvcp_kind6.h"
#include "proto/tvcp_kind7.h"
#include "proto/tvcp_kind8.h"
#include "proto/tvrl.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

wire::Bytes game(tvcp::GameBody body, std::uint32_t sender_id = 0) {
  tvcp::GameMessage m;
  m.sender_id = sender_id;
  m.body = std::move(body);
  return tvcp::encode_game_message(m);
}

// A relayed open game message whose `a` field names the row: what the observer
// receives from the same sender before it was relayed in the meantime.
wire::Bytes marker(std::uint32_t row) { return game(tvcp::InnerKind13{row, 0xA11CE}); }

bool is_marker(wire::ByteView d, std::uint32_t row) {
  if (!is_game_message(d, tvcp::InnerKind13::kNumber)) return false;
  auto m = tvcp::decode_game_message(d);
  const auto& body = std::get<tvcp::InnerKind13>(m->body);
  return body.a == row && body.b == 0xA11CE;
}

wire::Bytes world_sync(std::size_t length) {
  wire::WireWriter w;
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, tvcp::kKindWorldSyncData);
  for (std::size_t i = w.size(); i < length; ++i) w.u8(static_cast<std::uint8_t>(i));
  return w.take();
}

TEST(Dispatch, PingIsAnsweredMalformedTrafficIsNot) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto client = server.client();

  client->send_raw(tvrl::encode_relay_message(tvrl::Ping{7, 1000}));
  auto pong = client->receive(2s);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->size(), 20u);
  auto decoded = tvrl::decode_relay_message(*pong);
  ASSERT_TRUE(std::holds_alternative<tvrl::Pong>(decoded));
  EXPECT_EQ(std::get<tvrl::Pong>(decoded), (tvrl::Pong{7, 1000}));

  tvsa::JoinRequest long_uid;
  long_uid.player_uid = std::string(65, 'a');
  auto bad_join = encode_join_request(long_uid);
  auto short_join = encode_join_request(tvsa::JoinRequest{});
  short_join.pop_back();  // 21 bytes
  auto state_v2 = tvcp::encode_player_state(make_state("x", {1, 2, 3}));
  state_v2[4] = 2;
  auto state_kind11 = tvcp::encode_player_state(make_state("x", {1, 2, 3}));
  state_kind11[5] = 11;
  auto short_state = tvcp::encode_player_state(make_state("x", {1, 2, 3}));
  auto ping_bad_length = tvrl::encode_relay_message(tvrl::Ping{1, 2});
  ping_bad_length[6] = 200;

  const std::vector<std::pair<const char*, wire::Bytes>> silent = {
      {"5 bytes", {'T', 'V', 'C', 'P', 3}},
      {"unknown magic", {'X', 'X', 'X', 'X', 1, 1, 0, 0, 0, 0, 0, 0}},
      {"state of version 2", wire::Bytes(state_v2.begin(), state_v2.end())},
      {"state of kind 11", wire::Bytes(state_kind11.begin(), state_kind11.end())},
      {"state of 159 bytes", wire::Bytes(short_state.begin(), short_state.end() - 1)},
      {"join request of 21 bytes", short_join},
      {"join request with a 65-byte uid", bad_join},
      {"server list request", tvrl::encode_relay_message(tvrl::ServerListRequest{5})},
      {"ping with a payload length past the end", ping_bad_length},
      {"chat without a session", tvcp::encode_chat_message(tvcp::ChatMessage{0, 0, 0, 1, "a", "hello"})},
  };
  for (const auto& [what, datagram] : silent) client->send_raw(datagram);
  // The server is still there and answers the next ping, and nothing came before it.
  client->send_raw(tvrl::encode_relay_message(tvrl::Ping{8, 2000}));
  auto all = client->receive_all(400ms);
  ASSERT_EQ(all.size(), 1u) << "the server answered malformed traffic";
  EXPECT_EQ(std::get<tvrl::Pong>(tvrl::decode_relay_message(all[0])), (tvrl::Pong{8, 2000}));
}

// Four players: A joins first and is the world-sync authority, B is a listed
// admin, C an ordinary player, O only watches what reaches the others.
class DispatchGates : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<TestServer>(TestServerOptions{
        .toml = {{"max_players", "16"}, {"friendly_fire", "true"}, {"admins", "[\"uid-admin-b\"]"}}});
    ASSERT_TRUE(server->started()) << server->startup_error();
    a = server->joined_client("uid-authority-a", "Anna");
    b = server->joined_client("uid-admin-b", "Bert");
    c = server->joined_client("uid-player-c", "Carl");
    o = server->joined_client("uid-observer-o", "Olga");
    ASSERT_TRUE(a && b && c && o);
    for (auto* client : {a.get(), b.get(), c.get(), o.get()}) client->discard_pending();
  }

  // Sends `datagram` and then a marker from `from`; returns what the observer
  // got from that sender before the marker (player states excluded).
  std::vector<wire::Bytes> relayed(TestClient& from, wire::ByteView datagram) {
    const std::uint32_t row = ++rows;
    from.send_raw(datagram);
    from.send_raw(marker(row));
    auto got = o->receive_until([row](wire::ByteView d) { return is_marker(d, row); }, 2s);
    EXPECT_TRUE(got) << "marker " << row << " never arrived";
    std::vector<wire::Bytes> out;
    if (!got) return out;
    got->pop_back();
    for (auto& d : *got)
      if (!is_tvcp_kind(d, tvcp::kKindPlayerState) && !is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine))
        out.push_back(std::move(d));
    return out;
  }

  std::unique_ptr<TestServer> server;
  std::unique_ptr<TestClient> a, b, c, o;
  std::uint32_t rows = 0;
};

TEST_F(DispatchGates, GameMessagesByRight) {
  const std::uint32_t A = a->session_id(), C = c->session_id();
  tvcp::Notice notice{"t", "x"};
  auto long11 = tvcp::encode_game_message_11(0, 5, 6, 7, {1, 2, 3}, 4.0f);

  struct Row {
    const char* what;
    TestClient* from;
    wire::Bytes datagram;
    int relayed;  // datagrams the observer gets
  };
  std::vector<Row> rows_table = {
      {"damage 0 dropped", c.get(), game(tvcp::PlayerDamage{A, 0.0f, 0, 0, false}), 0},
      {"damage without target dropped", c.get(), game(tvcp::PlayerDamage{0, 10.0f, 0, 0, false}), 0},
      {"kind 7 from a player dropped", c.get(), game(tvcp::InnerKind7{{1, 2, 3}}), 0},
      {"kind 7 from an admin relayed", b.get(), game(tvcp::InnerKind7{{1, 2, 3}}), 1},
      {"kind 9 from a player dropped", c.get(), game(tvcp::InnerKind9{1, 2, 3, 4, 0}), 0},
      {"kind 9 from the authority relayed", a.get(), game(tvcp::InnerKind9{1, 2, 3, 4, 0}), 1},
      {"kind 12 from an admin relayed", b.get(), game(tvcp::InnerKind12{9}), 1},
      {"kind 11 long form from a player dropped", c.get(), long11, 0},
      {"notice from a player dropped", c.get(), game(notice), 0},
      {"notice from an admin dropped", b.get(), game(notice), 0},
      {"teleport from the authority dropped", a.get(), game(tvcp::Teleport{1, 2, 3}), 0},
      {"permissions from an admin dropped", b.get(), game(tvcp::PermissionsUpdate{3, true}), 0},
  };
  for (auto& row : rows_table) {
    auto got = relayed(*row.from, row.datagram);
    EXPECT_EQ(static_cast<int>(got.size()), row.relayed) << row.what;
    for (const auto& d : got) {
      auto m = tvcp::decode_game_message(d);
      ASSERT_TRUE(m) << row.what;
      EXPECT_EQ(m->sender_id, row.from->session_id()) << row.what;
    }
  }

  // Damage is capped at 500 and carries the sender's id whatever the client wrote.
  auto damage = relayed(*c, game(tvcp::PlayerDamage{A, 800.0f, 1, 2, true}, 999));
  ASSERT_EQ(damage.size(), 1u);
  auto dm = tvcp::decode_game_message(damage[0]);
  EXPECT_EQ(dm->sender_id, C);
  EXPECT_EQ(std::get<tvcp::PlayerDamage>(dm->body).amount, 500.0f);
  EXPECT_EQ(damage[0].size(), 27u);

  // The long form of kind 11 from the authority keeps its 40 bytes.
  auto k11 = relayed(*a, long11);
  ASSERT_EQ(k11.size(), 1u);
  EXPECT_EQ(k11[0].size(), 40u);

  // A peer's text goes out under the sender's own name.
  auto text = relayed(*c, game(tvcp::PeerText{"Forged", "hi all"}));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(std::get<tvcp::PeerText>(tvcp::decode_game_message(text[0])->body).name, "Carl");
}

TEST_F(DispatchGates, ChatKillFeedAndWorldSyncCarryTheSendersIdentity) {
  const std::uint32_t A = a->session_id(), C = c->session_id();

  // Chat: the sender's id and session name; a player's line never carries the
  // server-line flag.
  tvcp::ChatMessage line{1, 0x03, 999, 77, "Server", "hello there"};
  auto chat = relayed(*c, tvcp::encode_chat_message(line));
  ASSERT_EQ(chat.size(), 1u);
  auto got = tvcp::decode_chat_message(chat[0]);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->sender_id, C);
  EXPECT_EQ(got->sender_name, "Carl");
  EXPECT_EQ(got->chat_flags, 0x01);
  EXPECT_EQ(got->sequence, 77);
  EXPECT_EQ(got->chat_kind, 1);
  EXPECT_EQ(got->text, "hello there");

  // Kill feed: kept when the sender is its player or its target, else the
  // sender becomes the player, under the sender's name.
  struct Feed {
    std::uint32_t player, target;
    std::uint32_t want_player;
    const char* want_name;
  } feeds[] = {
      {9, A, C, "Carl"},  // neither: rewritten
      {9, C, 9, "P9"},    // sender is the target: kept
      {C, A, C, "P9"},    // sender is the player: kept
  };
  for (const auto& f : feeds) {
    tvcp::KillFeed feed{1, f.player, f.target, 3, "P9", "T", "W"};
    auto out = relayed(*c, tvcp::encode_kill_feed(feed));
    ASSERT_EQ(out.size(), 1u);
    auto k = tvcp::decode_kill_feed(out[0]);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->player_id, f.want_player);
    EXPECT_EQ(k->player_name, f.want_name);
    EXPECT_EQ(k->target_id, f.target);
  }

  // World-sync data: only the authority's, byte for byte, and never over 1200 bytes.
  EXPECT_TRUE(relayed(*c, world_sync(64)).empty());
  EXPECT_TRUE(relayed(*a, world_sync(1201)).empty());
  auto ws = relayed(*a, world_sync(1200));
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0], world_sync(1200));
}

TEST_F(DispatchGates, PlayerStateFlagsAreTheServers) {
  const std::uint32_t A = a->session_id(), C = c->session_id();
  struct Case {
    TestClient* from;
    std::uint32_t id;
    std::uint16_t want_flags;
  } cases[] = {
      {c.get(), C, 0x0609 | 0x10},       // client bits kept, friendly fire set
      {a.get(), A, 0x0609 | 0x10 | 0x2},  // and the authority bit for the authority
  };
  for (const auto& k : cases) {
    auto s = make_state("Forged", {10, 20, 30}, tvcp::kKindPlayerState);
    s.flags = 0x1FFF;
    s.session_id = 4242;
    k.from->send_state(s);
    auto relayed_state = o->receive_state(2s);
    ASSERT_TRUE(relayed_state);
    EXPECT_EQ(relayed_state->session_id, k.id);
    EXPECT_EQ(relayed_state->flags, k.want_flags);
  }
}

TEST_F(DispatchGates, Kind8TokenMovesOnlyByTheRules) {
  const std::uint32_t A = a->session_id(), C = c->session_id(), O = o->session_id();
  auto token = [](bool active, std::uint32_t holder) {
    tvcp::Kind8Message m;
    m.body = tvcp::Kind8TokenUpdate{active, 0, holder, 0, 0};
    return tvcp::encode_kind8_message(m);
  };
  // Nobody holds it yet: C cannot hand it on.
  EXPECT_TRUE(relayed(*c, token(true, A)).empty());
  // The authority gives it to C, who may pass it to a live session once.
  EXPECT_EQ(relayed(*a, token(true, C)).size(), 1u);
  EXPECT_TRUE(relayed(*c, token(true, C)).empty());  // not to itself
  EXPECT_TRUE(relayed(*c, token(true, 9999)).empty());  // not to nobody
  auto passed = relayed(*c, token(true, O));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(tvcp::decode_kind8_message(passed[0])->sender_id, C);
  // C no longer holds it.
  EXPECT_TRUE(relayed(*c, token(true, A)).empty());
  // Sub-kind 3 is open; sub-kind 1 needs rights.
  tvcp::Kind8Message open;
  open.body = tvcp::Kind8Sub3{1, 2.0f, 3, true};
  EXPECT_EQ(relayed(*c, tvcp::encode_kind8_message(open)).size(), 1u);
  tvcp::Kind8Message gated;
  gated.body = tvcp::Kind8Sub1{1, 2, 3, 4};
  EXPECT_TRUE(relayed(*c, tvcp::encode_kind8_message(gated)).empty());
  EXPECT_EQ(relayed(*b, tvcp::encode_kind8_message(gated)).size(), 1u);
  // Kind 7: sub-kind 2 open, sub-kind 1 gated.
  tvcp::Kind7Message k7open;
  k7open.body = tvcp::Kind7Sub2{1, true, 2, 3};
  EXPECT_EQ(relayed(*c, tvcp::encode_kind7_message(k7open)).size(), 1u);
  tvcp::Kind7Message k7gated;
  k7gated.body = tvcp::Kind7Sub1{};
  EXPECT_TRUE(relayed(*c, tvcp::encode_kind7_message(k7gated)).empty());
  EXPECT_EQ(relayed(*a, tvcp::encode_kind7_message(k7gated)).size(), 1u);
}

// The other settings: without friendly fire no damage is relayed and bit 4
// is clear; with the godmode rule on every relayed state carries bit 6.
TEST(DispatchSettings, FriendlyFireOffAndNoGodmode) {
  TestServer server({.toml = {{"friendly_fire", "false"}, {"fair_play_no_godmode", "true"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto hitter = server.joined_client("uid-hitter", "Hit");
  auto victim = server.joined_client("uid-victim", "Vic");
  ASSERT_TRUE(hitter && victim);
  hitter->discard_pending();
  victim->discard_pending();

  // A state sent with bytes beyond its 160 goes out as the 160 bytes alone.
  auto s = make_state("Hit", {10, 20, 30}, tvcp::kKindPlayerState);
  s.flags = 0x1FFF;
  auto longer = tvcp::encode_player_state(s);
  wire::Bytes sent(longer.begin(), longer.end());
  sent.resize(sent.size() + 40, 0xEE);
  hitter->send_raw(sent);
  auto raw = victim->receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKindPlayerState); }, 2s);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 160u);
  auto relayed_state = tvcp::decode_player_state(*raw);
  ASSERT_TRUE(relayed_state);
  EXPECT_EQ(relayed_state->flags, 0x0609 | 0x40);

  hitter->send_game(tvcp::GameMessage{0, tvcp::PlayerDamage{victim->session_id(), 50.0f, 0, 0, false}});
  hitter->send_game(tvcp::GameMessage{0, tvcp::InnerKind13{1, 2}});
  auto got = victim->receive_until([](wire::ByteView d) { return is_game_message(d, tvcp::InnerKind13::kNumber); }, 2s);
  ASSERT_TRUE(got) << "the open message after the damage never arrived";
  for (const auto& d : *got) EXPECT_FALSE(is_game_message(d, tvcp::PlayerDamage::kNumber));
}

// Kind 6 goes out with the sender's id, and the last one of each sub-kind is
// kept for every newcomer.
TEST(DispatchKind6, LastOfEachSubKindReachesNewcomers) {
  TestServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto owner = server.joined_client("uid-owner", "Owner");
  auto watcher = server.joined_client("uid-watcher", "Watch");
  ASSERT_TRUE(owner && watcher);
  owner->discard_pending();
  watcher->discard_pending();

  auto kind6 = [](tvcp::Kind6Body body) {
    tvcp::Kind6Message m;
    m.sender_id = 999;
    m.body = std::move(body);
    return tvcp::encode_kind6_message(m);
  };
  owner->send_raw(kind6(tvcp::Kind6Sub3{1, 1, true, 0, "first"}));
  owner->send_raw(kind6(tvcp::Kind6Sub1{5, 6, 7, 8, {{1, 2}}, {}, {}}));
  owner->send_raw(kind6(tvcp::Kind6Sub3{2, 0, false, 0, "second"}));

  auto kind6_of = [](const std::vector<wire::Bytes>& all) {
    std::vector<tvcp::Kind6Message> out;
    for (const auto& d : all)
      if (is_tvcp_kind(d, tvcp::kKind6)) out.push_back(*tvcp::decode_kind6_message(d));
    return out;
  };
  auto relayed = kind6_of(watcher->receive_all(400ms));
  ASSERT_EQ(relayed.size(), 3u);
  for (const auto& m : relayed) EXPECT_EQ(m.sender_id, owner->session_id());

  auto newcomer = server.client();
  ASSERT_TRUE(newcomer->join("uid-new", "New"));
  auto stored = kind6_of(newcomer->receive_all(400ms));
  ASSERT_EQ(stored.size(), 2u) << "one per sub-kind, the later sub-kind 3 replacing the first";
  std::vector<std::string> seen;
  for (const auto& m : stored) {
    EXPECT_EQ(m.sender_id, owner->session_id());
    if (auto* sub3 = std::get_if<tvcp::Kind6Sub3>(&m.body)) seen.push_back("sub3 " + sub3->name);
    if (std::holds_alternative<tvcp::Kind6Sub1>(m.body)) seen.push_back("sub1");
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"sub1", "sub3 second"}));
}

TEST(DispatchAdmins, RightsFollowTheIdentityAdmittedWith) {
  TestServer server({.toml = {{"max_players", "40"}, {"admins", "[\"Bob\", \"uid-boss\"]"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto admin_flag = [](TestClient& c) {
    auto p = c.receive_game(tvcp::PermissionsUpdate::kNumber, 2s);
    EXPECT_TRUE(p);
    return p && std::get<tvcp::PermissionsUpdate>(p->body).admin;
  };
  struct Who {
    const char* uid;
    const char* name;
    bool admin;
  } who[] = {
      {"", "Bob", true},                 // a fallback identity matches by name
      {"uid-boss", "Anyone", true},      // a persistent UID by UID
      {"persistent-1", "Bob", false},    // but never by name
      {"", "Eve", false},
  };
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const auto& w : who) {
    auto c = server.client();
    ASSERT_TRUE(c->join(w.uid, w.name));
    EXPECT_EQ(admin_flag(*c), w.admin) << w.uid << " " << w.name;
    clients.push_back(std::move(c));
  }
  auto& bob = *clients[0];
  auto& eve = *clients[3];
  auto observer = server.joined_client("uid-o", "O");
  ASSERT_TRUE(observer);
  // Eve renames herself Bob through her state: the admin list still sees Eve.
  eve.send_state(make_state("Bob", {1, 1, 1}));
  std::this_thread::sleep_for(100ms);
  observer->discard_pending();
  eve.send_game(tvcp::GameMessage{0, tvcp::InnerKind7{{1, 2, 3}}});
  bob.send_game(tvcp::GameMessage{0, tvcp::InnerKind7{{4, 5, 6}}});
  auto relayed = observer->receive_game(tvcp::InnerKind7::kNumber, 2s);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->sender_id, bob.session_id());
  EXPECT_FALSE(observer->receive_game(tvcp::InnerKind7::kNumber, 300ms));

  // Behind the account gate a listed admin is none until it has logged in.
  TestServer gated({.toml = {{"require_account_auth", "true"}, {"admins", "[\"uid-boss\"]"}}});
  ASSERT_TRUE(gated.started()) << gated.startup_error();
  auto boss = gated.client();
  ASSERT_TRUE(boss->join("uid-boss", "Boss"));
  EXPECT_FALSE(admin_flag(*boss));
}

TEST(DispatchLocked, PlayersBehindTheAccountGateReachNobodyButKind6) {
  TestServer server({.toml = {{"require_account_auth", "true"}}});
  ASSERT_TRUE(server.started()) << server.startup_error();
  auto locked = server.joined_client("uid-locked", "Lock");
  auto watcher = server.joined_client("uid-watcher", "Watch");
  ASSERT_TRUE(locked && watcher);
  locked->discard_pending();
  watcher->discard_pending();

  locked->send_state(make_state("Lock", {5, 5, 5}, tvcp::kKindPlayerState));
  locked->send_game(tvcp::GameMessage{0, tvcp::InnerKind13{1, 2}});
  locked->send_raw(world_sync(32));
  tvcp::KillFeed feed{0, 1, 2, 3, "a", "b", "c"};
  locked->send_raw(tvcp::encode_kill_feed(feed));
  tvcp::Kind6Message k6;
  k6.body = tvcp::Kind6Sub3{1, 1, true, 0, "cosmetic"};
  locked->send_raw(tvcp::encode_kind6_message(k6));

  auto all = watcher->receive_all(500ms);
  ASSERT_EQ(all.size(), 1u) << "only the kind-6 datagram passes the gate";
  EXPECT_TRUE(is_tvcp_kind(all[0], tvcp::kKind6));

  // Chat from a locked player is answered by the gate, not relayed.
  locked->send_chat("hello");
  auto reply = locked->receive_chat(2s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "Please /register <password> or /login <password> before chatting.");
  locked->send_chat("/dance");
  reply = locked->receive_chat(2s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "Please /register <password> or /login <password> first.");
  EXPECT_TRUE(watcher->receive_all(300ms).empty());
}

}  // namespace
}  // namespace tovrik::testing
