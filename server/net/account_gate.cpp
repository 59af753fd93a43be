/*
 * Answers /register and /login while doing the slow password hashing on one helper thread. A
 * handler checks the session and the stored row, then queues a job; the helper works on it with no
 * lock held and queues the outcome, which apply_account_results later takes and applies to the
 * session. The hasher's own mutex guards its queues, its stop flag and the set of sessions with a
 * command in flight, which limits each session to one command at a time. The session may leave
 * while its job runs, so an outcome is matched to a live session again before anything is written
 * or unlocked.
 */
#include "server/net/account_gate.h"

#include <sodium.h>

#include "platform/threads.h"
#include "server/accounts.h"
#include "server/db/credentials.h"
#include "server/log.h"
#include "server/net/admins.h"
#include "server/net/saved_position.h"
#include "server/net/sending.h"
#include "server/net/udp_server.h"

namespace tovrik {

// Takes the job by reference so that the password can be wiped in place once it has been used.
// Register fills new_hash and Login sets verified; a hash that fails leaves new_hash empty, which
// finish_register answers as a failed save.
AccountJobDone run_account_job(AccountJob& job) {
  AccountJobDone done{.command = job.command,
                      .session_id = job.session_id,
                      .player_uid = job.player_uid,
                      .address = job.address,
                      .salt = job.salt,
                      .new_hash = std::nullopt,
                      .verified = false};
  if (job.command == AccountCommand::Register) {
    auto hash = hash_account_password(job.salt, job.password);
    if (hash.ok()) done.new_hash = std::move(hash).value();
  } else {
    done.verified = verify_account_password(job.salt, job.password, job.stored_hash);
  }
  // The wipe comes before clear(), which only sets the length to zero and would leave the bytes in
  // memory.
  sodium_memzero(job.password.data(), job.password.size());
  job.password.clear();
  return done;
}

// Drops the queued jobs but lets a running one finish, so the join can take as long as one hash.
// The lock must be released before the join, because the helper needs it to store its result and
// to see stopping_.
AccountHasher::~AccountHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& job : jobs_) sodium_memzero(job.password.data(), job.password.size());
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// An error means only that the thread could not start; the other refusals come back as values. A
// refused job leaves no trace in in_flight_, so the session may try again.
Result<Submitted> AccountHasher::submit(AccountJob job) {
  {
    std::lock_guard lock(mutex_);
    // In flight is tested first: a session that already has a job gets InFlight even when the
    // queue is full as well.
    const Submitted refused = in_flight_.contains(job.session_id) ? Submitted::InFlight
                              : jobs_.size() >= kMaxQueuedAccountJobs ? Submitted::QueueFull
                                                                     : Submitted::Queued;
    if (refused != Submitted::Queued) {
      sodium_memzero(job.password.data(), job.password.size());
      return refused;
    }
    // The first accepted job starts the thread. A failed start leaves thread_ unjoinable, so the
    // next submit tries again.
    if (!thread_.joinable()) {
      // The body waits for this lock, so it sees the job queued below.
      auto started = platform::start_thread("tovrik-server-auth", [this] { run(); });
      if (!started) {
        sodium_memzero(job.password.data(), job.password.size());
        return std::move(started).error();
      }
      thread_ = std::move(*started);
    }
    // Recorded only after the thread is known to run; otherwise a failed start would leave an id
    // that no result ever clears, and the session's later commands would all be ignored.
    in_flight_.insert(job.session_id);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return Submitted::Queued;
}

// Removes the session's job if it is still waiting. The queue shrinks only in that case, say from
// 3 jobs to 2, and only then is the id released here.
void AccountHasher::cancel(std::uint32_t session_id) {
  std::lock_guard lock(mutex_);
  const auto before = jobs_.size();
  std::erase_if(jobs_, [&](AccountJob& job) {
    if (job.session_id != session_id) return false;
    sodium_memzero(job.password.data(), job.password.size());
    return true;
  });
  // A job already running keeps its place until its result is taken.
  if (jobs_.size() != before) in_flight_.erase(session_id);
}

// True from submit until the result is taken, including the time a finished result waits in done_.
bool AccountHasher::in_flight(std::uint32_t session_id) const {
  std::lock_guard lock(mutex_);
  return in_flight_.contains(session_id);
}

std::optional<AccountJobDone> AccountHasher::try_take() {
  std::lock_guard lock(mutex_);
  return pop_done();
}

// Returns nothing when the timeout passes without a result. One that is already waiting is
// returned at once, since the predicate is tested before sleeping.
std::optional<AccountJobDone> AccountHasher::take_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, timeout, [this] { return !done_.empty(); });
  return pop_done();
}

// The caller must hold mutex_. The id is released here and not when the hash finishes, so a
// session cannot queue a second command before the outcome of its first has been taken.
std::optional<AccountJobDone> AccountHasher::pop_done() {
  if (done_.empty()) return std::nullopt;
  AccountJobDone out = std::move(done_.front());
  done_.pop_front();
  in_flight_.erase(out.session_id);
  return out;
}

void AccountHasher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Tested before the queue is touched, so a stop wins over any waiting jobs.
    if (stopping_) return;
    AccountJob job = std::move(jobs_.front());
    jobs_.pop_front();
    // Hashing runs unlocked, so submit, cancel and in_flight do not stall behind it. The job has
    // been moved out of the queue by then, so cancel can no longer reach it.
    lock.unlock();
    AccountJobDone done = run_account_job(job);
    lock.lock();
    done_.push_back(std::move(done));
    finished_.notify_all();
  }
}

// ---- The worker side ---------------------------------------------------------

namespace {

constexpr std::string_view kAlreadyLoggedIn = "You are already logged in.";
constexpr std::string_view kRegisterUsage = "Usage: /register <password> (4..64 characters).";
constexpr std::string_view kAlreadyRegistered = "Account already registered. Use /login <password>.";
constexpr std::string_view kSaveFailed = "Failed saving account password.";
constexpr std::string_view kRegistered = "Account registered and logged in!";
constexpr std::string_view kLoginUsage = "Usage: /login <password>.";
constexpr std::string_view kNoAccount = "No password set yet. Use /register <password> first.";
constexpr std::string_view kWrongPassword = "Incorrect password.";
constexpr std::string_view kLoggedIn = "Login successful! Welcome back.";

// Created by the first command that gets as far as queueing a job. Creation takes no lock, so
// calls must not overlap.
AccountHasher& hasher_of(UdpServer& server) {
  if (!server.account_hasher) server.account_hasher = std::make_shared<AccountHasher>();
  return *server.account_hasher;
}

// Hands the job to the helper; false when the command gets its failure reply
// (the queue is full, or the helper's thread could not be started, which the
// log says).
bool submit_or_refuse(UdpServer& server, AccountJob job) {
  // Copied first because the job is moved away before the log line needs the UID.
  const std::string uid = job.player_uid;
  Result<Submitted> submitted = hasher_of(server).submit(std::move(job));
  if (!submitted) {
    log_line(server.state, cat("[server] account command of player '", uid,
                               "' refused: ", submitted.error().chain()));
    return false;
  }
  // InFlight counts as success here, so a repeated command gets no reply, just as in the handlers'
  // own early check.
  return *submitted != Submitted::QueueFull;
}

bool command_in_flight(const UdpServer& server, std::uint32_t session_id) {
  return server.account_hasher && server.account_hasher->in_flight(session_id);
}

// The live session a finished job belongs to: same id and same UID (an id is
// only handed out again after the counter wraps). The caller holds the lock.
PlayerSession* live_session(ServerState& state, const AccountJobDone& done) {
  auto it = state.sessions.find(done.session_id);
  if (it == state.sessions.end() || it->second.player_uid != done.player_uid) return nullptr;
  return &it->second;
}

// Leaves salt and stored_hash to the caller: a registration makes a new salt, a login copies both
// from the row.
AccountJob new_job(AccountCommand command, std::uint32_t session_id, const PlayerSession& session,
                   const platform::SocketAddr& from, std::string_view password) {
  AccountJob job;
  job.command = command;
  job.session_id = session_id;
  job.player_uid = session.player_uid;
  job.address = from;
  job.password.assign(password);
  return job;
}

// A successful /register or /login: the session is unlocked and gets what
// admission holds back from a locked session (the listed admin role and the
// permissions that go with it).
void finish_unlock(UdpServer& server, std::uint32_t session_id) {
  {
    // The lock was released after logged_in was set, so the session is looked up again and may be
    // gone.
    std::lock_guard lock(server.state->mutex);
    auto& st = server.state->state;
    if (auto it = st.sessions.find(session_id); it != st.sessions.end())
      give_listed_admin_role(server.config.admins, st, it->second);
  }
  send_player_permissions(server, session_id);
}

void finish_register(UdpServer& server, const AccountJobDone& done) {
  std::string_view reply;
  {
    std::lock_guard lock(server.state->mutex);
    ServerState& st = server.state->state;
    PlayerSession* session = live_session(st, done);
    if (session == nullptr) return;  // gone: nothing is written
    if (!done.new_hash) {
      reply = kSaveFailed;
    } else {
      // Stores only where the row has no account yet, and reports the rows
      // changed, so a password is never replaced and success means written.
      auto written = write_account_credentials(st.database, done.player_uid, done.salt, *done.new_hash);
      // Zero rows changed is not an error but still not a success; the row is then read again to
      // choose between "already registered" and "failed saving".
      if (written.ok() && *written == 1) {
        session->logged_in = true;
        reply = kRegistered;
      } else if (written.ok()) {
        auto creds = read_account_credentials(st.database, done.player_uid);
        reply = (creds.ok() && creds->has_value()) ? kAlreadyRegistered : kSaveFailed;
      } else {
        reply = kSaveFailed;
      }
    }
  }
  send_server_chat(server, done.address, reply);
  // The reply text doubles as the success flag, so no other reply in this function may have the
  // same wording as kRegistered.
  if (reply == kRegistered) finish_unlock(server, done.session_id);
}

// The position is copied out under the lock because the session pointer must not be used once it
// is released; the sends follow without the lock.
void finish_login(UdpServer& server, const AccountJobDone& done) {
  float x = 0, y = 0, z = 0;
  {
    std::lock_guard lock(server.state->mutex);
    PlayerSession* session = live_session(server.state->state, done);
    if (session == nullptr) return;
    if (done.verified) {
      session->logged_in = true;
      // A locked session's states are never applied, so this is still the
      // position loaded from the player's row at join.
      x = session->x;
      y = session->y;
      z = session->z;
    }
  }
  if (!done.verified) {
    send_server_chat(server, done.address, kWrongPassword);
    return;
  }
  send_server_chat(server, done.address, kLoggedIn);
  send_player_teleport(server.config.restore_saved_position, server, done.address, x, y, z);
  finish_unlock(server, done.session_id);
}

}  // namespace

void handle_register_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                             const PlayerSession& session, std::string_view password) {
  if (command_in_flight(server, session_id)) return;
  if (session.logged_in) {
    send_server_chat(server, from, kAlreadyLoggedIn);
    return;
  }
  if (password.size() < kMinRegisterPasswordBytes || password.size() > kMaxRegisterPasswordBytes) {
    send_server_chat(server, from, kRegisterUsage);
    return;
  }
  // The lambda limits the lock to the database read, so the replies and the queueing below run
  // without it.
  Result<std::optional<AccountCredentials>> creds = [&] {
    std::lock_guard lock(server.state->mutex);
    return read_account_credentials(server.state->state.database, session.player_uid);
  }();
  if (!creds.ok()) {
    // Unknown whether an account exists: never risk writing over one.
    send_server_chat(server, from, kSaveFailed);
    return;
  }
  // Saves a needless hash. The deciding check is the conditional write in finish_register, since
  // the row can change while the job runs.
  if (creds->has_value()) {
    send_server_chat(server, from, kAlreadyRegistered);
    return;
  }
  AccountJob job = new_job(AccountCommand::Register, session_id, session, from, password);
  // The salt travels with the job into its result, so the row stores the same salt the hash was
  // made with.
  job.salt = make_account_salt();
  if (!submit_or_refuse(server, std::move(job))) send_server_chat(server, from, kSaveFailed);
}

void handle_login_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                          const PlayerSession& session, std::string_view password) {
  if (command_in_flight(server, session_id)) return;
  if (session.logged_in) {
    send_server_chat(server, from, kAlreadyLoggedIn);
    return;
  }
  if (password.empty()) {
    send_server_chat(server, from, kLoginUsage);
    return;
  }
  Result<std::optional<AccountCredentials>> creds = [&] {
    std::lock_guard lock(server.state->mutex);
    return read_account_credentials(server.state->state.database, session.player_uid);
  }();
  if (!creds.ok() || !creds->has_value()) {
    send_server_chat(server, from, kNoAccount);
    return;
  }
  AccountJob job = new_job(AccountCommand::Login, session_id, session, from, password);
  // Salt and hash are copied from the row now, so the helper verifies without touching the
  // database or the server's state.
  job.salt = (*creds)->salt;
  job.stored_hash = (*creds)->hash;
  if (!submit_or_refuse(server, std::move(job))) send_server_chat(server, from, kWrongPassword);
}

// Has to be called repeatedly, as finished commands get their replies only here. It never waits:
// it drains what is ready, and a job still running is left for a later call.
void apply_account_results(UdpServer& server) {
  if (!server.account_hasher) return;
  while (auto done = server.account_hasher->try_take()) {
    if (done->command == AccountCommand::Register) {
      finish_register(server, *done);
    } else {
      finish_login(server, *done);
    }
  }
}

}  // namespace tovrik
