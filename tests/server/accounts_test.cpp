/*
 * Pins down how account passwords are hashed, stored and checked, and how that work runs on
 * another thread. The first tests compare the digest, hex and legacy functions with fixed texts,
 * so a change of the stored format fails here even if hashing and verifying still agree with each
 * other. The AccountHasher tests then follow a job from submit, which answers with a Submitted
 * state, to the result that take_for or try_take hands back. A session may have one job in flight
 * at a time, which is why tests that queue several jobs give each its own session id.
 */
#include "server/accounts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "server/net/account_gate.h"

using namespace tovrik;

namespace {

// The span points into the text of s and copies nothing, so that text must live until the call
// using the span has returned.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An empty text passes, so the length has to be checked separately, as the salt test does. Upper
// case digits are refused.
bool is_lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

TEST(AccountHash, HexAndSha256) {
  // Byte 0 must keep both its digits, 171 is ab and 255 is ff. Dropping leading zeros would give
  // "0abff" and shift everything after it.
  const std::uint8_t three[] = {0, 171, 255};
  EXPECT_EQ(hex_lower(three), "00abff");
  EXPECT_EQ(hex_lower({}), "");

  // The last message is 56 bytes long. With the padding byte and the 8-byte length it no longer
  // fits one 64-byte block, so it exercises a second block, which the two shorter inputs do not.
  struct Case { std::string in, digest; } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_lower(sha256_digest(bytes_of(c.in))), c.digest) << c.in;
}

TEST(AccountHash, SaltsAreRandomHexAndDistinct) {
  // The set drops duplicates, so a final size of 64 proves that no salt came twice. With 32 random
  // hex digits a chance repeat is negligible.
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string salt = make_account_salt();
    EXPECT_EQ(salt.size(), 32u);
    EXPECT_TRUE(is_lower_hex(salt)) << salt;
    seen.insert(salt);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// Reference values computed outside this code base from the stored format's
// definition: sha256(prefix || salt || ":" || password), then 2047 rounds of
// sha256(h || first 32 bytes of salt).
TEST(AccountHash, LegacyFormMatchesReferenceValues) {
  // The second case has a salt shorter than 32 bytes, which is used whole, and a password with
  // non-ASCII letters, which is hashed as its UTF-8 bytes.
  struct Case { std::string salt, password, hash; } cases[] = {
      {"0123456789abcdef0123456789abcdef", "hunter22",
       "be1cd834b5c5796c06849aa236d9be35287eb8d5479902c611ba84fc1caed463"},
      {"short", "p\xC3\xA4ssw\xC3\xB6rd",
       "04c579e6f02664b43b9eab7a0b522dfc726451993527fed0d1293705232b6084"},
      // Only the first 32 bytes of a longer salt enter the later rounds.
      {"0123456789abcdef0123456789abcdefEXTRA", "x y",
       "e3a37b330aae82334df44cd0315fdaca7cfec409f4683f6f2bf3e13bece4f433"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash_legacy_account_password(c.salt, c.password), c.hash) << c.password;
    // A legacy stored value is just 64 hex digits with no prefix, and the same verify function
    // accepts it beside the Argon2id form.
    EXPECT_TRUE(verify_account_password(c.salt, c.password, c.hash)) << c.password;
  }
}

TEST(AccountHash, LegacyVerificationRejectsEveryNearMiss) {
  const std::string salt = "0123456789abcdef0123456789abcdef";
  const std::string good = "be1cd834b5c5796c06849aa236d9be35287eb8d5479902c611ba84fc1caed463";
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string last_digit = good;
  // The good hash ends in 3, so this changes the final digit alone and catches a comparison that
  // stops early.
  last_digit.back() = '4';

  struct Case { std::string salt, password, stored; } cases[] = {
      {salt, "hunter2", good},                   // wrong password
      {salt, "hunter22 ", good},                 // password differs by a space
      {"1123456789abcdef0123456789abcdef", "hunter22", good},  // other salt
      {salt, "hunter22", upper},                 // stored text must match byte for byte
      {salt, "hunter22", good.substr(0, 63)},    // 63 digits never verify
      {salt, "hunter22", good + "0"},
      {salt, "hunter22", last_digit},
      {salt, "hunter22", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_account_password(c.salt, c.password, c.stored))
        << c.salt << " / " << c.password << " / " << c.stored;
  }
}

TEST(AccountHash, NewHashesAreArgon2idSaltedAndVerify) {
  const std::string salt_a = make_account_salt();
  const std::string salt_b = make_account_salt();
  auto a = hash_account_password(salt_a, "correct horse");
  auto a_again = hash_account_password(salt_a, "correct horse");
  auto b = hash_account_password(salt_b, "correct horse");
  // The results are dereferenced below, so a failed hash has to end the test here.
  ASSERT_TRUE(a.ok() && a_again.ok() && b.ok());

  EXPECT_TRUE(a->starts_with("$argon2id$")) << *a;
  EXPECT_LT(a->size(), 128u);
  // The same password gives a different stored hash each time.
  EXPECT_NE(*a, *a_again);
  // Both rows use one password under different account salts.
  EXPECT_NE(*a, *b);

  EXPECT_TRUE(verify_account_password(salt_a, "correct horse", *a));
  EXPECT_TRUE(verify_account_password(salt_a, "correct horse", *a_again));
  EXPECT_TRUE(verify_account_password(salt_b, "correct horse", *b));

  // The last row inserts a NUL right after the 10-character prefix. The explicit length 11 keeps
  // that NUL in the string, where a plain literal would end before it. Code that reads the stored
  // text as a C string would see the prefix only.
  struct Case { std::string salt, password, stored; } misses[] = {
      {salt_a, "correct horsE", *a},
      {salt_a, "", *a},
      {salt_b, "correct horse", *a},  // bound to the row's salt
      {salt_a, "correct horse", a->substr(0, a->size() - 1)},
      {salt_a, "correct horse", "$argon2id$garbage"},
      {salt_a, "correct horse", *a + std::string(200, 'A')},
      {salt_a, "correct horse", std::string("$argon2id$\0", 11) + a->substr(10)},
  };
  for (const auto& m : misses) {
    EXPECT_FALSE(verify_account_password(m.salt, m.password, m.stored)) << m.password << " " << m.stored;
  }
}

TEST(AccountHasher, HashesAndVerifiesOffTheCallingThreadInOrder) {
  AccountHasher hasher;
  const std::string salt = make_account_salt();
  AccountJob reg;
  reg.command = AccountCommand::Register;
  reg.session_id = 7;
  reg.player_uid = "uid-7";
  reg.salt = salt;
  reg.password = "open sesame";
  // The job is passed as an lvalue, so reg is still intact for the second submit below.
  ASSERT_EQ(*hasher.submit(reg), Submitted::Queued);
  // A second command of the same session is refused while the first is in flight.
  EXPECT_TRUE(hasher.in_flight(7));
  EXPECT_EQ(*hasher.submit(reg), Submitted::InFlight);

  auto registered = hasher.take_for(std::chrono::seconds(10));
  ASSERT_TRUE(registered.has_value());
  EXPECT_EQ(registered->command, AccountCommand::Register);
  EXPECT_EQ(registered->session_id, 7u);
  EXPECT_EQ(registered->player_uid, "uid-7");
  EXPECT_EQ(registered->salt, salt);
  // A Register job answers with new_hash, while the Login jobs below answer with verified and
  // leave new_hash empty.
  ASSERT_TRUE(registered->new_hash.has_value());
  EXPECT_FALSE(hasher.in_flight(7));
  EXPECT_TRUE(verify_account_password(salt, "open sesame", *registered->new_hash));

  // Three logins queued at once come back in the order they were given.
  const std::string legacy = hash_legacy_account_password(salt, "old one");
  struct Case { std::uint32_t id; std::string password, stored; bool verified; } cases[] = {
      {1, "open sesame", *registered->new_hash, true},
      {2, "open sesamE", *registered->new_hash, false},
      {3, "old one", legacy, true},
  };
  // The rows mix Argon2id and legacy hashes, whose costs differ, so a cheaper check must not
  // overtake an earlier one.
  for (const auto& c : cases) {
    AccountJob login;
    login.command = AccountCommand::Login;
    login.session_id = c.id;
    login.salt = salt;
    login.stored_hash = c.stored;
    login.password = c.password;
    ASSERT_EQ(*hasher.submit(std::move(login)), Submitted::Queued);
  }
  for (const auto& c : cases) {
    auto done = hasher.take_for(std::chrono::seconds(10));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->command, AccountCommand::Login);
    EXPECT_EQ(done->session_id, c.id);
    EXPECT_EQ(done->verified, c.verified) << c.password;
    EXPECT_FALSE(done->new_hash.has_value());
  }
  EXPECT_FALSE(hasher.try_take().has_value());
}

TEST(AccountHasher, DroppingWithJobsQueuedDoesNotWaitForThem) {
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner scope makes the destructor run before the elapsed time is read.
    AccountHasher hasher;
    for (std::uint32_t id = 1; id <= 50; ++id) {
      AccountJob job;
      job.session_id = id;
      job.salt = make_account_salt();
      job.password = "queued";
      // A queue limit below 50 could turn one of these answers into QueueFull and end the test.
      ASSERT_EQ(*hasher.submit(std::move(job)), Submitted::Queued);
    }
  }
  // Fifty hashes would take seconds; only the one in progress is finished.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(AccountHasher, JobsOfEndedSessionsAreDroppedAndTheQueueIsBounded) {
  AccountHasher hasher;
  auto job_for = [](std::uint32_t id) {
    AccountJob job;
    job.session_id = id;
    job.player_uid = "uid-" + std::to_string(id);
    job.salt = make_account_salt();
    job.password = "churned";
    return job;
  };
  // Far more than the queue holds: the helper takes one at a time.
  int queued = 0;
  int full = 0;
  for (std::uint32_t id = 1; id <= 200; ++id) {
    const Submitted s = *hasher.submit(job_for(id));
    // Each comparison adds 0 or 1.
    queued += s == Submitted::Queued;
    full += s == Submitted::QueueFull;
  }
  // The extra one is the job the helper has already taken out of the queue.
  EXPECT_LE(queued, static_cast<int>(kMaxQueuedAccountJobs) + 1);
  // The ids are distinct, so no submit may answer InFlight.
  EXPECT_EQ(queued + full, 200);
  // Every one of those sessions ends: what has not started is dropped, so a
  // new player's job is the next but one at most.
  for (std::uint32_t id = 1; id <= 200; ++id) hasher.cancel(id);
  // The cancelled jobs must have made room, or this would still be QueueFull.
  ASSERT_EQ(*hasher.submit(job_for(1000)), Submitted::Queued);
  std::vector<std::uint32_t> done;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    auto d = hasher.take_for(std::chrono::milliseconds(100));
    if (!d) continue;
    done.push_back(d->session_id);
    if (d->session_id == 1000) break;
  }
  // Calling back() on an empty vector is undefined, so this must stop the test first.
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), 1000u);
  // The two allowed are the job already being hashed when its session was cancelled, and job 1000.
  EXPECT_LE(done.size(), 2u) << "jobs of ended sessions were hashed";
}
