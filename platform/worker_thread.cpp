/*
 * Runs a body on its own thread and shares a Done record with it, which release later reads to
 * choose between join and detach.
 */
#include "platform/worker_thread.h"

#include "platform/threads.h"

namespace tovrik::platform {

bool WorkerThread::start(std::string name, std::function<void()> body) {
  auto done = std::make_shared<Done>();
  // The lambda keeps its own reference to Done, so a detached body can still set the flag after
  // the WorkerThread is destroyed.
  auto started = platform::start_thread(std::move(name), [done, body = std::move(body)] {
    body();
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->changed.notify_all();
  });
  if (!started) return false;
  thread_ = std::move(*started);
  done_ = std::move(done);
  return true;
}

void WorkerThread::release(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  bool finished;
  {
    std::unique_lock lock(done_->mutex);
    finished = done_->changed.wait_for(lock, grace, [&] { return done_->finished; });
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace tovrik::platform
