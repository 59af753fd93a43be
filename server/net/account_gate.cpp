#include "server/net/account_gate.h"

#include <sodium.h>

#include "platform/threads.h"
#include "server/accounts.h"

namespace tovrik {

AccountJobDone run_account_job(AccountJob& job) {
  AccountJobDone done;
  done.command = job.command;
  done.session_id = job.session_id;
  done.player_uid = job.player_uid;
  done.address = job.address;
  done.salt = job.salt;
  if (job.command == AccountCommand::Register) {
    auto hash = hash_account_password(job.salt, job.password);
    if (hash.ok()) done.new_hash = std::move(hash).value();
  } else {
    done.verified = verify_account_password(job.salt, job.password, job.stored_hash);
  }
  sodium_memzero(job.password.data(), job.password.size());
  job.password.clear();
  return done;
}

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

bool AccountHasher::submit(AccountJob job) {
  {
    std::lock_guard lock(mutex_);
    if (!in_flight_.insert(job.session_id).second) {
      sodium_memzero(job.password.data(), job.password.size());
      return false;
    }
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
  return true;
}

bool AccountHasher::in_flight(std::uint32_t session_id) const {
  std::lock_guard lock(mutex_);
  return in_flight_.contains(session_id);
}

std::optional<AccountJobDone> AccountHasher::try_take() {
  std::lock_guard lock(mutex_);
  return pop_done();
}

std::optional<AccountJobDone> AccountHasher::take_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, timeout, [this] { return !done_.empty(); });
  return pop_done();
}

std::optional<AccountJobDone> AccountHasher::pop_done() {
  if (done_.empty()) return std::nullopt;
  AccountJobDone out = std::move(done_.front());
  done_.pop_front();
  in_flight_.erase(out.session_id);
  return out;
}

void AccountHasher::run() {
  platform::set_current_thread_name("tovrik-server-auth");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    AccountJob job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    AccountJobDone done = run_account_job(job);
    lock.lock();
    done_.push_back(std::move(done));
    finished_.notify_all();
  }
}

}  // namespace tovrik
