// Scripts reaching players: the actions a resource queues arrive in queue
// order, server chat lines are numbered, and chat commands and chat lines go
// through the scripts before anything is relayed.
#include <gtest/gtest.h>

#include "server/net/udp_server.h"
#include "tests/support/e2e/test_server.h"

namespace tovrik::testing {
namespace {

// What a client received, reduced to comparable lines.
std::vector<std::string> describe_all(const std::vector<wire::Bytes>& all) {
  // Datagrams of other kinds add no line, so comparing whole vectors checks the order and number
  // of chat lines, game messages and join replies, and nothing about player states or leaves.
  std::vector<std::string> out;
  for (const auto& d : all) {
    if (is_tvcp_kind(d, tvcp::kKindChat)) {
      auto c = tvcp::decode_chat_message(d);
      out.push_back(cat("chat ", c->sender_name, ": ", c->text));
    } else if (is_tvcp_kind(d, tvcp::kKindGameMessage)) {
      auto m = tvcp::decode_game_message(d);
      // The body holds one alternative at a time and get_if gives null for the others, so one
      // message adds at most one line. A body not listed here, such as a permissions update, adds
      // none.
      if (auto* n = std::get_if<tvcp::Notice>(&m->body)) out.push_back(cat("notice ", n->title, ": ", n->text));
      if (auto* t = std::get_if<tvcp::Teleport>(&m->body)) out.push_back(cat("teleport ", t->x, ",", t->y, ",", t->z));
      if (auto* w = std::get_if<tvcp::WorldTime>(&m->body))
        out.push_back(cat("time ", int(w->hour), ":", int(w->minute), " weather ", w->weather));
      if (auto* v = std::get_if<tvcp::SpawnVehicle>(&m->body)) out.push_back(cat("spawn ", v->model_hash));
      if (auto* mu = std::get_if<tvcp::MoneyUpdate>(&m->body)) out.push_back(cat("money ", mu->cash, "/", mu->bank));
    } else if (is_join_reply(d)) {
      out.push_back("reply " + decode_join_reply(d)->reply.text);
    }
  }
  return out;
}

// The handlers only queue actions; the tests read what comes out at the clients. Id 0 addresses
// every session, a real id just that one. The playerLeave handler queues an action of its own,
// which makes the order around a kick visible, and the chatMessage handler returns false to hold a
// line back.
const TestResource kActions{"actions", R"(
commands.register("show", "", function(player, args)
  players.notify(player.id, "T1", "first")
  players.teleport(player.id, 1, 2, 3)
  players.chat(player.id, "third")
  players.notify(0, "T2", "fourth")
end)
commands.register("kickother", "", function(player, args)
  players.kick(tonumber(args[1]), "Kicked by script")
  players.notify(0, "After", "the kick")
end)
commands.register("say2", "", function(player, args)
  players.broadcast("one")
  players.broadcast("two")
end)
commands.register("clock", "", function(player, args)
  world.set_weather(3)
  world.set_time(18, 30)
end)
commands.register("echo", "", function(player, args)
  players.chat(player.id, "echo " .. #args .. ": " .. table.concat(args, "|"))
end)
commands.register("boom", "", function(player, args)
  error("it broke")
end)
on("playerLeave", function(p, reason)
  players.notify(0, "Left", p.name .. ": " .. reason)
end)
on("chatMessage", function(p, text)
  if text == "secret" then return false end
end)
)"};

// Two joined players share one server: `me` types the commands and `other` shows what reaches
// somebody else. With 40 slots no world-sync authority is elected, so its host notice cannot mix
// with the lines a test compares.
class ScriptActions : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<TestServer>(TestServerOptions{.toml = {{"max_players", "40"}}, .resources = {kActions}});
    ASSERT_TRUE(server->started()) << server->startup_error();
    me = server->joined_client("uid-me", "Me");
    other = server->joined_client("uid-other", "Other");
    ASSERT_TRUE(me && other);
    // Joining brings messages of its own, such as the world state for a newcomer. They are dropped
    // here so that each test sees only what it causes.
    me->discard_pending();
    other->discard_pending();
  }
  std::unique_ptr<TestServer> server;
  // Declared after the server, so both clients are destroyed before it.
  std::unique_ptr<TestClient> me, other;
};

TEST_F(ScriptActions, ArriveInQueueOrder) {
  me->send_chat("/show");
  EXPECT_EQ(describe_all(me->receive_all(400ms)),
            (std::vector<std::string>{"notice T1: first", "teleport 1,2,3", "chat Server: third",
                                      "notice T2: fourth"}));
  // Only the notice to id 0 reaches the other player; the three actions before it name the
  // caller's id.
  EXPECT_EQ(describe_all(other->receive_all(200ms)), (std::vector<std::string>{"notice T2: fourth"}));
}

TEST_F(ScriptActions, KickInsideAHandlerRunsTheLeaveHandlersActionsFirst) {
  // The command handler calls kick first and notify second, and the kick sets off playerLeave. The
  // notice from playerLeave must still arrive before the one the command handler queues after the
  // kick.
  me->send_chat(cat("/kickother ", other->session_id()));
  auto to_other = describe_all(other->receive_all(400ms));
  // The kicked player gets more than the refusal, and only the first line is compared. The fatal
  // check also keeps the index below in range.
  ASSERT_GE(to_other.size(), 2u);
  EXPECT_EQ(to_other[0], "reply Kicked by script");
  EXPECT_EQ(describe_all(me->receive_all(300ms)),
            (std::vector<std::string>{"notice Left: Other: Kicked by script", "notice After: the kick"}));
}

// Server chat lines are numbered on from the last one and never carry 0.
TEST(ServerChatSequence, WrapsPastZero) {
  UdpServer server;
  // The counter has 16 bits: 65535 plus one would be 0, which is skipped, so 65535 is followed by
  // 1. A counter still at 0 gives 1 as well.
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 1}, {1, 2}, {65534, 65535}, {65535, 1}};
  for (const auto& [last, next] : cases) {
    server.chat_sequence = last;
    EXPECT_EQ(next_chat_sequence(server), next) << "after " << last;
    EXPECT_EQ(server.chat_sequence, next);
  }
}

TEST_F(ScriptActions, ServerChatNumbersAndWorldTimeToEverybody) {
  me->send_chat("/say2");
  std::vector<tvcp::ChatMessage> lines;
  for (const auto& d : other->receive_all(400ms))
    if (is_tvcp_kind(d, tvcp::kKindChat)) lines.push_back(*tvcp::decode_chat_message(d));
  // Two broadcasts give two datagrams, so a chat line is sent once, while a world state below goes
  // out twice.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.sender_name, "Server");
    // The id is 0 and not that of the player whose command caused the line.
    EXPECT_EQ(l.sender_id, 0u);
    EXPECT_EQ(l.chat_flags, 2);
    EXPECT_EQ(l.chat_kind, 0);
  }
  // This holds only away from the wrap, where 65535 is followed by 1.
  EXPECT_EQ(lines[1].sequence, lines[0].sequence + 1);
  EXPECT_NE(lines[0].sequence, 0);

  // Each world change sends the whole world state, twice, to every session.
  me->discard_pending();
  me->send_chat("/clock");
  for (auto* c : {me.get(), other.get()}) {
    // The weather is set first, so the first pair still carries 255:255 as the time. Setting the
    // time keeps weather 3. Two changes sent twice each make four lines.
    EXPECT_EQ(describe_all(c->receive_all(400ms)),
              (std::vector<std::string>{"time 255:255 weather 3", "time 255:255 weather 3",
                                        "time 18:30 weather 3", "time 18:30 weather 3"}));
  }
  // A newcomer gets the world state it finds.
  auto late = server->client();
  ASSERT_TRUE(late->join("uid-late", "Late"));
  auto got = describe_all(late->receive_all(400ms));
  // Counted rather than compared as a whole, since the join may bring other lines too.
  EXPECT_EQ(std::count(got.begin(), got.end(), "time 18:30 weather 3"), 2);
}

TEST_F(ScriptActions, ChatCommandsReachTheScripts) {
  // Runs of blanks separate arguments only once, so "a  b   c" has three. Command names match in
  // any case, while the reply to an unknown one repeats the word as typed and leaves out its
  // arguments.
  struct Case {
    const char* line;
    std::string reply;
  } cases[] = {
      {"/echo a  b   c", "echo 3: a|b|c"},
      {"/ECHO x", "echo 1: x"},
      {"/nope", "Unknown command '/nope'. Type /help for commands."},
      {"/NoPe please", "Unknown command '/NoPe'. Type /help for commands."},
      {"/", "Unknown command '/'. Type /help for commands."},
      {"/boom", "Command /boom failed (see server log)."},
      {"/register secret", "Unknown command '/register'. Type /help for commands."},
  };
  for (const auto& c : cases) {
    me->send_chat(c.line);
    // One reply is taken per line sent, which keeps each answer paired with its case.
    auto reply = me->receive_chat(2s);
    ASSERT_TRUE(reply) << c.line;
    EXPECT_EQ(reply->text, c.reply) << c.line;
    EXPECT_EQ(reply->sender_name, "Server");
  }
  // The player is told only that the command failed; the Lua error itself goes to the server's
  // standard output.
  EXPECT_TRUE(server->process().out().wait_for(
      [](const std::string& l) { return l.find("[lua] error in command '/boom': ") == 0; }, 2s));
  // Commands are never relayed to the others.
  for (const auto& d : other->receive_all(200ms)) EXPECT_FALSE(is_tvcp_kind(d, tvcp::kKindChat));
}

TEST_F(ScriptActions, ChatMessageHandlerDecidesTheRelay) {
  me->send_chat("secret");
  me->send_chat("public");
  // "secret" was sent first, so if it were relayed it would turn up here before "public".
  auto got = other->receive_chat(2s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "public");
  EXPECT_EQ(got->sender_id, me->session_id());
}

}  // namespace
}  // namespace tovrik::testing
