// A named long-lived worker thread that can be let go: when the launcher
// closes, a worker that has already ended is joined, and one still busy
// (a query or a check under way) is detached so closing never waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tovrik::platform {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { release(std::chrono::milliseconds(0)); }

  // Starts `body` on a thread of that name; false when no thread could be
  // started (the worker is then absent).
  bool start(std::string name, std::function<void()> body);

  // Waits up to `grace` for the body to return, then joins or detaches.
  void release(std::chrono::milliseconds grace);

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

}  // namespace tovrik::platform
