/*
 * Receives datagrams on a loopback UDP socket in a thread of its own and sorts them into
 * heartbeats, unregisters and a count of the rest. One mutex guards these records and the stop
 * flag. Each recorded datagram wakes the waiting callers, which check their own condition again
 * and take a copy under the same lock.
 */
#include "tests/support/fake_relay.h"

#include <stdexcept>

namespace tovrik::testing {

FakeRelay::FakeRelay() {
  auto any = platform::SocketAddr::parse("127.0.0.1:0");
  auto sock = platform::UdpSocket::bind(*any);
  if (!sock) throw std::runtime_error(sock.error().chain());
  socket_ = std::move(sock).value();
  (void)socket_.set_receive_timeout(20ms);
  auto local = socket_.local_addr();
  if (!local) throw std::runtime_error(local.error().chain());
  addr_ = *local;
  // Started last, because run() uses the socket at once.
  thread_ = std::thread([this] { run(); });
}

FakeRelay::~FakeRelay() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The lock must be released by now: run() takes it to read stop_, so joining while holding it
  // would deadlock.
  thread_.join();
}

void FakeRelay::run() {
  std::uint8_t buf[wire::kReceiveBuffer];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // Received without the lock, so readers are not held up while no datagram comes.
    auto got = socket_.receive(buf);
    if (!got || got->status != platform::RecvStatus::Datagram) continue;
    auto msg = tvrl::decode_relay_message(wire::ByteView(buf, got->length));
    std::lock_guard lock(mutex_);
    if (auto* hb = std::get_if<tvrl::ServerHeartbeat>(&msg)) {
      heartbeats_.push_back(*hb);
    } else if (auto* un = std::get_if<tvrl::ServerUnregister>(&msg)) {
      unregisters_.push_back(*un);
    } else {
      ++other_;
    }
    arrived_.notify_all();
  }
}

std::vector<tvrl::ServerHeartbeat> FakeRelay::heartbeats() const {
  std::lock_guard lock(mutex_);
  return heartbeats_;
}

std::vector<tvrl::ServerUnregister> FakeRelay::unregisters() const {
  std::lock_guard lock(mutex_);
  return unregisters_;
}

std::size_t FakeRelay::other_count() const {
  std::lock_guard lock(mutex_);
  return other_;
}

std::optional<tvrl::ServerHeartbeat> FakeRelay::wait_heartbeat(std::size_t count,
                                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return heartbeats_.size() >= count; })) return std::nullopt;
  // `count` starts at 1: a count of 3 returns heartbeats_[2], even if more have arrived since.
  return heartbeats_[count - 1];
}

std::optional<tvrl::ServerUnregister> FakeRelay::wait_unregister(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !unregisters_.empty(); })) return std::nullopt;
  // The first one ever recorded, which may have come before this call.
  return unregisters_.front();
}

}  // namespace tovrik::testing
