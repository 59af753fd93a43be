// The account gate: the chat commands /register and /login of a server that
// requires accounts, and the one helper thread that hashes and verifies their
// passwords so that the worker never waits for a hash.
//
// Flow of one command: the worker checks what it can without a hash (already
// logged in, password length, whether the UID has an account) and hands the
// rest to the helper as an AccountJob. The helper answers with an
// AccountJobDone, which the worker applies on a later pass of its loop, if the
// session still exists. A session has at most one command in flight; further
// ones are dropped until its result has been applied.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "platform/udp.h"
#include "server/net/limits.h"
#include "server/state.h"

namespace tovrik {

struct UdpServer;

// "/register <password>" and "/login <password>"; `session` is the copy the
// dispatcher took under the lock for this chat line.
void handle_register_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                             const PlayerSession& session, std::string_view password);
void handle_login_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                          const PlayerSession& session, std::string_view password);

// Applies the results of account jobs that have finished since the last call;
// the worker calls it once per pass of its loop.
void apply_account_results(UdpServer& server);

// Passwords of /register are 4 to 64 bytes of UTF-8 (bytes, not characters).
inline constexpr std::size_t kMinRegisterPasswordBytes = 4;
inline constexpr std::size_t kMaxRegisterPasswordBytes = 64;

enum class AccountCommand : std::uint8_t { Register, Login };

// One password to hash (Register) or check (Login).
struct AccountJob {
  AccountCommand command = AccountCommand::Register;
  std::uint32_t session_id = 0;
  std::string player_uid;
  platform::SocketAddr address;
  std::string salt;         // Register: the new salt; Login: the stored one
  std::string stored_hash;  // Login only
  std::string password;     // wiped by the helper once used
};

// What the helper found out for one AccountJob.
struct AccountJobDone {
  AccountCommand command = AccountCommand::Register;
  std::uint32_t session_id = 0;
  std::string player_uid;
  platform::SocketAddr address;
  std::string salt;
  std::optional<std::string> new_hash;  // Register: the stored form; none when hashing failed
  bool verified = false;                // Login: the password matched
};

enum class Submitted : std::uint8_t { Queued, InFlight, QueueFull };

// Carries out AccountJobs in order on one thread of its own, started with the
// first job (a start the system refuses is tried again with the next job). A
// session has at most one job in flight: from its submission until its
// result has been taken. Dropping the hasher finishes the job at hand and
// joins the thread; jobs still queued are discarded.
class AccountHasher {
 public:
  AccountHasher() = default;
  AccountHasher(const AccountHasher&) = delete;
  AccountHasher& operator=(const AccountHasher&) = delete;
  ~AccountHasher();

  // Queues the job, unless the session already has one in flight or
  // kMaxQueuedAccountJobs are waiting (then nothing is queued). The error:
  // the thread could not be started; nothing is queued either.
  Result<Submitted> submit(AccountJob job);
  // The session has ended: a job of it that has not started is dropped.
  void cancel(std::uint32_t session_id);
  bool in_flight(std::uint32_t session_id) const;
  // A finished job, oldest first, without waiting.
  std::optional<AccountJobDone> try_take();
  // The same, waiting at most `timeout` for one.
  std::optional<AccountJobDone> take_for(std::chrono::milliseconds timeout);

 private:
  void run();
  std::optional<AccountJobDone> pop_done();  // with mutex_ held

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the helper: a job or the stop request
  std::condition_variable finished_;  // take_for: a result
  std::deque<AccountJob> jobs_;
  std::deque<AccountJobDone> done_;
  std::unordered_set<std::uint32_t> in_flight_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs one job: the hash or the verification. Used by the helper thread.
AccountJobDone run_account_job(AccountJob& job);

}  // namespace tovrik
