// A typed multi-producer channel between threads. Values arrive in the order
// they were sent. `Sender` and `Receiver` are the two ends: when the last
// sender is dropped the channel closes for the receiver (it still drains what
// was queued), and when the receiver is dropped sends fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "proto/error.h"

namespace tovrik {

template <class T>
class Channel {
 public:
  // Queues a value; false (and the value dropped) once the channel is closed.
  template <class U = T>
  bool send(U&& value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::forward<U>(value));
    }
    ready_.notify_one();
    return true;
  }

  // The next queued value, without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Waits up to `timeout` for a value: none on time-out or once the channel is
  // closed and drained (`is_drained` tells the two apart).
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  // Waits without a time limit for a value; fails once the channel is closed
  // and drained.
  Result<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
    if (auto value = pop_locked()) return std::move(*value);
    return Error("receiving on a closed channel");
  }

  // No further value can be sent; queued values can still be received.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // True once the channel is closed and nothing is left to receive.
  bool is_drained() const {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }

  // True once the channel is closed, whether or not values are still queued.
  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

namespace channel_detail {
// Counts the live senders so the last one to go closes the channel.
template <class T>
struct Shared {
  Channel<T> channel;
  std::mutex mutex;
  std::size_t senders = 0;
};
}  // namespace channel_detail

// A sending end; copies are further senders of the same channel.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : shared_(o.shared_) { acquire(); }
  Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(shared_, o.shared_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (or this end is empty).
  template <class U = T>
  bool send(U&& value) const {
    return shared_ && shared_->channel.send(std::forward<U>(value));
  }

  // Drops this end now.
  void reset() {
    release();
    shared_.reset();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    acquire();
  }
  void acquire() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  void release() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    if (--shared_->senders == 0) shared_->channel.close();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// The one receiving end.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      shared_ = std::move(o.shared_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  std::optional<T> try_recv() const { return shared_ ? shared_->channel.try_recv() : std::nullopt; }
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) const {
    return shared_ ? shared_->channel.recv_for(timeout) : std::nullopt;
  }
  Result<T> recv() const {
    if (!shared_) return Error("receiving on a closed channel");
    return shared_->channel.recv();
  }
  // True once every sender is gone and nothing is left to receive.
  bool is_drained() const { return !shared_ || shared_->channel.is_drained(); }
  // True once every sender is gone, even while values are still queued.
  bool is_closed() const { return !shared_ || shared_->channel.is_closed(); }

  // Drops this end now: later sends fail.
  void reset() {
    if (shared_) shared_->channel.close();
    shared_.reset();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// A new unbounded channel and its two ends.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace tovrik
