// The account gate end to end: the built server with accounts required, real
// UDP on 127.0.0.1, a real SQLite file, and test clients that register, log in
// and reconnect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "server/accounts.h"
#include "server/db/database.h"
#include "tests/server/fixtures/db_fixture.h"
#include "tests/support/e2e/robustness.h"
#include "tests/support/e2e/test_server.h"
#include "tests/support/unit/files.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/test_client.h"

namespace tovrik::testing {
namespace {

constexpr std::string_view kPromptRegister =
    "Account required: type /register <password> in chat to create your login.";
constexpr std::string_view kPromptLogin = "Account protected: type /login <password> in chat to unlock gameplay.";
constexpr std::string_view kRegistered = "Account registered and logged in!";
constexpr std::string_view kLoggedIn = "Login successful! Welcome back.";
constexpr std::string_view kWrongPassword = "Incorrect password.";
constexpr std::string_view kRegisterUsage = "Usage: /register <password> (4..64 characters).";

// A server with accounts required that restores saved positions, its
// database in a file.
class AccountServer : public TestServer {
 public:
  explicit AccountServer(bool require_accounts = true) : TestServer(options(require_accounts)) {}

  // Raw SQL on the database file, through a second connection.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    auto db = open_file_database(db_path().string());
    if (!db.ok()) {
      ADD_FAILURE() << db.error().chain();
      return {};
    }
    return query_rows(db->handle(), sql);
  }

 private:
  static TestServerOptions options(bool require_accounts) {
    TestServerOptions o;
    o.toml = {{"require_account_auth", require_accounts ? "true" : "false"}, {"restore_saved_position", "true"}};
    o.file_database = true;
    return o;
  }
};

std::string next_server_line(TestClient& client, std::chrono::milliseconds timeout = 3s) {
  auto chat = client.receive_chat(timeout);
  if (!chat) return "<no chat line>";
  EXPECT_EQ(chat->sender_name, "Server");
  EXPECT_EQ(chat->sender_id, 0u);
  EXPECT_EQ(chat->chat_flags, 2u);
  EXPECT_NE(chat->sequence, 0u);
  return chat->text;
}

// Joins and checks the account prompt: a notice sent twice and the same text
// as a chat line.
void join_locked(TestClient& client, std::string_view uid, std::string_view name, std::string_view prompt) {
  auto reply = client.join(uid, name);
  ASSERT_TRUE(reply.has_value()) << uid;
  ASSERT_EQ(reply->reply.status, tvsa::kStatusAdmitted) << reply->reply.text;
  ASSERT_TRUE(reply->capabilities.has_value());
  EXPECT_TRUE(*reply->capabilities & tvsa::kCapAccountAuth);
  for (int copy = 0; copy < 2; ++copy) {
    auto notice = client.receive_game(tvcp::Notice::kNumber);
    ASSERT_TRUE(notice.has_value()) << "notice " << copy;
    const auto& body = std::get<tvcp::Notice>(notice->body);
    EXPECT_EQ(body.title, "Account Login Required");
    EXPECT_EQ(body.text, prompt);
  }
  EXPECT_EQ(next_server_line(client), prompt);
  client.discard_pending();  // the rest of the welcome (money, permissions, others)
}

std::optional<tvcp::Teleport> next_teleport(TestClient& client, std::chrono::milliseconds timeout) {
  auto got = client.receive_game(tvcp::Teleport::kNumber, timeout);
  if (!got) return std::nullopt;
  return std::get<tvcp::Teleport>(got->body);
}

TEST(AccountGate, RegisterLeaveReconnectAndLogin) {
  AccountServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  TestClient ann(server.port());
  TestClient bob(server.port());
  join_locked(ann, "uid-ann", "Ann", kPromptRegister);
  join_locked(bob, "uid-bob", "Bob", kPromptRegister);

  // Locked: states are neither relayed nor stored, chat and commands get the gate's answers.
  ann.send_state(make_state("Ann", {100, 200, 30}, tvcp::kKindPlayerState));
  EXPECT_FALSE(bob.receive_state(400ms).has_value());
  ann.send_chat("hello");
  EXPECT_EQ(next_server_line(ann), "Please /register <password> or /login <password> before chatting.");
  ann.send_chat("/dance now");
  EXPECT_EQ(next_server_line(ann), "Please /register <password> or /login <password> first.");
  ann.send_chat("/login pass1234");
  EXPECT_EQ(next_server_line(ann), "No password set yet. Use /register <password> first.");

  // Only the first word after the command is the password; the word is matched in any case.
  ann.send_chat("/REGISTER pass1234 second");
  EXPECT_EQ(next_server_line(ann), kRegistered);
  auto perms = ann.receive_game(tvcp::PermissionsUpdate::kNumber);
  ASSERT_TRUE(perms.has_value());
  EXPECT_FALSE(std::get<tvcp::PermissionsUpdate>(perms->body).admin);
  ann.send_chat("/register pass1234");
  EXPECT_EQ(next_server_line(ann), "You are already logged in.");
  ann.send_chat("/login pass1234");
  EXPECT_EQ(next_server_line(ann), "You are already logged in.");

  // Unlocked: the state reaches the other player; leaving saves the position.
  ann.send_state(make_state("Ann", {100, 200, 30}, tvcp::kKindPlayerState));
  auto seen = bob.receive_state();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->session_id, ann.session_id());
  ann.send_leave();
  ASSERT_TRUE(ann.receive_join_reply().has_value());  // the session-end reply

  // A new session of the same UID starts locked again.
  TestClient again(server.port());
  join_locked(again, "uid-ann", "Ann", kPromptLogin);
  again.send_chat("/register otherpass");
  EXPECT_EQ(next_server_line(again), "Account already registered. Use /login <password>.");
  again.send_chat("/login");
  EXPECT_EQ(next_server_line(again), "Usage: /login <password>.");
  // A wrong password changes nothing and may be tried again at once, every time.
  for (const char* wrong : {"/login second", "/login PASS1234", "/login pass123", "/login pass12345"}) {
    again.send_chat(wrong);
    EXPECT_EQ(next_server_line(again), kWrongPassword) << wrong;
  }
  EXPECT_FALSE(next_teleport(again, 200ms).has_value());

  again.send_chat("/Login pass1234 trailing words");
  EXPECT_EQ(next_server_line(again), kLoggedIn);
  for (int copy = 0; copy < 2; ++copy) {
    auto tp = next_teleport(again, 2s);
    ASSERT_TRUE(tp.has_value()) << "teleport " << copy;
    EXPECT_EQ(tp->x, 100.0f);
    EXPECT_EQ(tp->y, 200.0f);
    EXPECT_EQ(tp->z, 30.0f);
  }
  EXPECT_TRUE(again.receive_game(tvcp::PermissionsUpdate::kNumber).has_value());

  // Bob never moved: his saved point is the origin, so his login brings no teleport.
  bob.send_chat("/register bobs-pass");
  EXPECT_EQ(next_server_line(bob), kRegistered);
  bob.send_leave();
  ASSERT_TRUE(bob.receive_join_reply().has_value());
  TestClient bob_again(server.port());
  join_locked(bob_again, "uid-bob", "Bob", kPromptLogin);
  bob_again.send_chat("/login bobs-pass");
  EXPECT_EQ(next_server_line(bob_again), kLoggedIn);
  EXPECT_FALSE(next_teleport(bob_again, 400ms).has_value());
}

TEST(AccountGate, RegisterPasswordLengthsCountBytes) {
  AccountServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  std::string euro22;
  for (int i = 0; i < 22; ++i) euro22 += "\xE2\x82\xAC";  // 22 characters, 66 bytes
  struct Case { std::string password; bool accepted; } cases[] = {
      {"abc", false},
      {"abcd", true},
      {std::string(64, 'p'), true},
      {std::string(65, 'p'), false},
      {euro22, false},
      {euro22.substr(0, 63), true},  // 21 characters, 63 bytes
  };
  int n = 0;
  for (const auto& c : cases) {
    TestClient client(server.port());
    const std::string uid = "uid-len-" + std::to_string(n++);
    join_locked(client, uid, "Len", kPromptRegister);
    client.send_chat("/register " + c.password);
    EXPECT_EQ(next_server_line(client), c.accepted ? kRegistered : kRegisterUsage) << c.password.size();
    if (c.accepted) {
      client.send_leave();
      ASSERT_TRUE(client.receive_join_reply().has_value());
      TestClient back(server.port());
      join_locked(back, uid, "Len", kPromptLogin);
      back.send_chat("/login " + c.password);
      EXPECT_EQ(next_server_line(back), kLoggedIn) << c.password.size();
    }
  }
}

TEST(AccountGate, StoredCredentialsAreSaltedArgon2AndNeverThePassword) {
  AccountServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  const std::string password = "same-Secret-42";
  for (const char* uid : {"uid-one", "uid-two"}) {
    TestClient client(server.port());
    join_locked(client, uid, "Twin", kPromptRegister);
    client.send_chat("/register " + password);
    EXPECT_EQ(next_server_line(client), kRegistered) << uid;
  }
  auto rows = server.query(
      "SELECT player_uid, password_salt, password_hash FROM players WHERE player_uid IN ('uid-one', 'uid-two') "
      "ORDER BY player_uid");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row[1].size(), 32u) << row[0];
    EXPECT_TRUE(row[2].starts_with("$argon2id$")) << row[2];
    EXPECT_TRUE(verify_account_password(row[1], password, row[2])) << row[0];
  }
  EXPECT_NE(rows[0][1], rows[1][1]);
  EXPECT_NE(rows[0][2], rows[1][2]);

  // The password itself is in none of the database's files.
  server.process().send_line("stop");
  ASSERT_TRUE(server.process().wait_exit(10s).has_value());
  for (const auto& entry : std::filesystem::directory_iterator(server.db_path().parent_path())) {
    if (entry.path().filename().string().rfind("server.db", 0) != 0) continue;
    EXPECT_EQ(read_file(entry.path()).find(password), std::string::npos) << entry.path();
  }
}

TEST(AccountGate, OlderIteratedShaHashStillUnlocks) {
  AccountServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  {
    TestClient first(server.port());
    join_locked(first, "uid-old", "Old", kPromptRegister);
    first.send_leave();
    ASSERT_TRUE(first.receive_join_reply().has_value());
  }
  // A row written in the older stored form.
  const std::string salt = "00112233445566778899aabbccddeeff";
  const std::string hash = hash_legacy_account_password(salt, "legacy-pass");
  server.query("UPDATE players SET password_salt = '" + salt + "', password_hash = '" + hash +
               "' WHERE player_uid = 'uid-old'");

  TestClient client(server.port());
  join_locked(client, "uid-old", "Old", kPromptLogin);
  client.send_chat("/login legacy-pasS");
  EXPECT_EQ(next_server_line(client), kWrongPassword);
  client.send_chat("/login legacy-pass");
  EXPECT_EQ(next_server_line(client), kLoggedIn);
  // Verifying never rewrites the stored form.
  auto rows = server.query("SELECT password_salt, password_hash FROM players WHERE player_uid = 'uid-old'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{salt, hash}));
}

// The server run as an ordinary user (root is not held to RLIMIT_NPROC) that
// may have two threads: the main thread and the worker start, the thread
// that hashes passwords cannot. /register and /login then get their failure
// replies, the log says why, and the server serves on.
TEST(AccountGate, AHashingThreadTheSystemRefusesGivesTheFailureReplies) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  namespace fs = std::filesystem;
  TempFolder dir("tovrik-nproc");
  write_file(dir / "server.toml", test_server_toml({{"require_account_auth", "true"}, {"db_path", "\"server.db\""}}));
  {
    auto db = open_file_database((dir / "server.db").string());
    ASSERT_TRUE(db.ok()) << db.error().chain();
    const std::string salt = make_account_salt();
    auto hash = hash_account_password(salt, "bob-pass");
    ASSERT_TRUE(hash.ok());
    exec_sql(db->handle(), "INSERT INTO players (player_uid, display_name, first_seen, last_seen, password_salt, "
                           "password_hash) VALUES ('uid-bob', 'Bob', 0, 0, '" + salt + "', '" + *hash + "')");
  }
  for (const fs::path& p : {dir.path(), dir / "server.db", dir / "server.toml"})
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);

  ServerProcess server({.args = {"--nproc=2", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 server_binary(), "--config", "server.toml"},
                        .working_dir = dir.path(),
                        .stdin_mode = StdinMode::Pipe,
                        .binary = "/usr/bin/prlimit"});
  auto listening = server.wait_listening(15s);
  ASSERT_TRUE(listening) << "the server did not start";
  const std::uint16_t port = *ServerProcess::port_of(*listening);

  TestClient ann(port);
  join_locked(ann, "uid-ann", "Ann", kPromptRegister);
  TestClient bob(port);
  join_locked(bob, "uid-bob", "Bob", kPromptLogin);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ann.send_chat("/register ann-pass");
    EXPECT_EQ(next_server_line(ann), "Failed saving account password.");
    bob.send_chat("/login bob-pass");
    EXPECT_EQ(next_server_line(bob), kWrongPassword);
  }
  EXPECT_TRUE(server.out().wait_for(
      [](const std::string& l) {
        return l.rfind("[server] account command of player 'uid-ann' refused: starting thread tovrik-server-auth: ",
                       0) == 0;
      },
      3s));

  // Serving on: a third player joins and the console answers.
  TestClient carol(port);
  join_locked(carol, "uid-carol", "Carol", kPromptRegister);
  server.send_line("status");
  EXPECT_TRUE(server.out().wait_for([](const std::string& l) { return l.rfind("[status] ", 0) == 0; }, 5s));
  server.send_line("stop");
  auto status = server.wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

TEST(AccountGate, OneCommandInFlightPerSessionAndOthersKeepPlaying) {
  AccountServer server;
  ASSERT_TRUE(server.started()) << server.startup_error();
  TestClient ann(server.port());
  join_locked(ann, "uid-fast", "Fast", kPromptRegister);
  ann.send_chat("/register first-pass");
  EXPECT_EQ(next_server_line(ann), kRegistered);
  ann.send_leave();
  ASSERT_TRUE(ann.receive_join_reply().has_value());

  TestClient locked(server.port());
  join_locked(locked, "uid-fast", "Fast", kPromptLogin);
  TestClient carl(server.port());
  TestClient dora(server.port());
  join_locked(carl, "uid-carl", "Carl", kPromptRegister);
  join_locked(dora, "uid-dora", "Dora", kPromptRegister);
  carl.send_chat("/register carl-pass");
  EXPECT_EQ(next_server_line(carl), kRegistered);
  dora.discard_pending();

  // Three attempts back to back: the later two arrive while the first is
  // still being checked, and are dropped without an answer.
  for (int i = 0; i < 3; ++i) locked.send_chat("/login wrong-pass");
  // Meanwhile the relay goes on for the others.
  carl.send_state(make_state("Carl", {5, 5, 5}, tvcp::kKindPlayerState));
  EXPECT_TRUE(dora.receive_state(1s).has_value());
  EXPECT_EQ(next_server_line(locked), kWrongPassword);
  EXPECT_FALSE(locked.receive_chat(500ms).has_value());

  // Once answered, the next attempt is taken again.
  locked.send_chat("/login first-pass");
  EXPECT_EQ(next_server_line(locked), kLoggedIn);
}

TEST(AccountGate, WithoutAccountsTheCommandsAreOrdinaryCommands) {
  AccountServer server(false);
  ASSERT_TRUE(server.started()) << server.startup_error();
  TestClient client(server.port());
  auto reply = client.join("uid-free", "Free");
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->reply.status, tvsa::kStatusAdmitted);
  EXPECT_FALSE(reply->capabilities.value_or(0) & tvsa::kCapAccountAuth);
  client.discard_pending();
  client.send_chat("/register abcd");
  EXPECT_EQ(next_server_line(client), "Unknown command '/register'. Type /help for commands.");
  client.send_chat("/login abcd");
  EXPECT_EQ(next_server_line(client), "Unknown command '/login'. Type /help for commands.");
}

}  // namespace
}  // namespace tovrik::testing
