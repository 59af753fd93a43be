/*
 * Runs a UDP relay on a thread of its own. The loop records each datagram under a mutex, wakes
 * waiting tests and then, when built with a script, answers through a queue of timed sends. Tests
 * read the records through methods that lock and copy. The queue and the flag for an earlier list
 * request stay on the relay thread and need no lock. Sockets are bound before the thread starts,
 * and the destructor joins it before they go.
 */
#include "tests/support/unit/fake_relay.h"

#include <algorithm>
#include <stdexcept>

namespace tovrik::testing {
namespace {

platform::UdpSocket bind_or_throw(std::string_view text) {
  auto addr = platform::SocketAddr::parse(text);
  if (!addr) throw std::runtime_error("bad fake relay address " + std::string(text));
  auto sock = platform::UdpSocket::bind(*addr);
  if (!sock) throw std::runtime_error(sock.error().chain());
  return std::move(sock).value();
}

}  // namespace

// With answers off the empty script is never consulted. Port 0 lets the system pick a free port,
// so several relays can run side by side.
FakeRelay::FakeRelay() : FakeRelay(RelayScript{}, "127.0.0.1:0", false) {}

FakeRelay::FakeRelay(RelayScript script, std::string_view bind_addr)
    : FakeRelay(std::move(script), bind_addr, true) {}

FakeRelay::FakeRelay(RelayScript script, std::string_view bind_addr, bool answers)
    : script_(std::move(script)), answers_(answers) {
  socket_ = bind_or_throw(bind_addr);
  // After binding to port 0 the real port is known only from the socket; port() and address()
  // report this value.
  auto local = socket_.local_addr();
  if (!local) throw std::runtime_error(local.error().chain());
  addr_ = *local;
  // The second socket sits on the same host, on another port.
  std::string other = addr_.ip_string();
  // An IPv6 host needs brackets before a port can follow: "::1" becomes "[::1]:0".
  if (addr_.is_v6()) {
    other.insert(0, 1, '[');
    other.push_back(']');
  }
  other.append(":0");
  other_socket_ = bind_or_throw(other);
  // Started last, because run() uses both sockets without a lock.
  thread_ = std::thread([this] { run(); });
}

FakeRelay::~FakeRelay() {
  {
    // The lock ends before the join: run() needs the mutex to see stop_, so holding it while
    // joining would deadlock.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void FakeRelay::run() {
  std::uint8_t buf[wire::kReceiveBuffer];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    flush_due();
    // The longest wait for a datagram, which also bounds how long stop_ or a queued answer goes
    // unnoticed.
    auto wait = std::chrono::milliseconds(5);
    if (!outgoing_.empty()) {
      const auto next = std::min_element(outgoing_.begin(), outgoing_.end(),
                                         [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
      // Rounded up so the loop does not wake just before the answer is due: 2.3 ms left waits 3
      // ms, 40 ms left waits 5, and an overdue answer waits 1 instead of zero or less.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - std::chrono::steady_clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(1), wait);
    }
    (void)socket_.set_receive_timeout(wait);
    auto got = socket_.receive(buf);
    if (!got || got->status != platform::RecvStatus::Datagram) continue;
    RelayArrival arrival{std::chrono::steady_clock::now(), got->from,
                         tvrl::decode_relay_message(wire::ByteView(buf, got->length))};
    {
      std::lock_guard lock(mutex_);
      if (auto* hb = std::get_if<tvrl::ServerHeartbeat>(&arrival.message)) {
        // Both lists grow under one lock, so index i names a heartbeat and its sender;
        // heartbeat_listings() relies on that.
        heartbeats_.push_back(*hb);
        heartbeat_senders_.push_back(got->from);
      } else if (auto* un = std::get_if<tvrl::ServerUnregister>(&arrival.message)) {
        unregisters_.push_back(*un);
      } else {
        ++other_;
      }
      arrivals_.push_back(arrival);
      arrived_.notify_all();
    }
    // Called with the mutex released, because answer() can reach heartbeat_listings(), which locks
    // it again. The arrival is recorded by now, so a test that has its answer also finds its
    // request.
    if (answers_) answer(arrival);
  }
}

void FakeRelay::answer(const RelayArrival& arrival) {
  using Way = RelayScript::PongWay;
  if (const auto* ping = std::get_if<tvrl::Ping>(&arrival.message)) {
    // Starts as the correct reply; the cases below spoil one field, delay it or pick the other
    // socket.
    tvrl::Pong pong = tvrl::pong_for(*ping);
    std::chrono::milliseconds delay{0};
    switch (script_.pong) {
      case Way::Silent: return;
      case Way::AtOnce: break;
      case Way::Late: delay = script_.pong_delay; break;
      case Way::WrongNonce: pong.nonce += 1; break;
      case Way::WrongTime: pong.timestamp += 1; break;
      case Way::OtherPort: break;
    }
    if (script_.oversized_first) send_oversized(arrival.from);
    send_later(pong, arrival.from, delay, script_.pong == Way::OtherPort);
    return;
  }
  if (const auto* request = std::get_if<tvrl::ServerListRequest>(&arrival.message)) {
    // Takes precedence over scripted pages. With no servers known, a page with no listings still
    // goes out.
    if (script_.list_heartbeats) {
      if (script_.oversized_first) send_oversized(arrival.from);
      send_later(tvrl::ServerListPage{request->nonce, 0, 1, heartbeat_listings()}, arrival.from, 0ms);
      return;
    }
    if (list_requested_ && !script_.pages_every_request) return;
    list_requested_ = true;
    if (script_.oversized_first && !script_.pages.empty()) send_oversized(arrival.from);
    for (const auto& page : script_.pages) {
      // XOR with a nonzero constant changes every nonce, so a stale page can never match by
      // chance. Index and count go out as scripted, even when they do not fit together.
      const std::uint32_t nonce = page.stale_nonce ? request->nonce ^ 0x5A5A5A5Au : request->nonce;
      send_later(tvrl::ServerListPage{nonce, page.index, page.count, page.listings}, arrival.from, page.delay);
    }
    return;
  }
  // Unset lobbies mean silence, while an empty list is answered with an empty LobbyList.
  if (std::holds_alternative<tvrl::LobbyListRequest>(arrival.message) && script_.lobbies) {
    if (script_.oversized_first) send_oversized(arrival.from);
    send_later(tvrl::LobbyList{*script_.lobbies}, arrival.from, script_.lobby_delay);
  }
}

void FakeRelay::send_later(const tvrl::RelayMessage& message, const platform::SocketAddr& to,
                           std::chrono::milliseconds delay, bool from_other_port) {
  outgoing_.push_back(
      Outgoing{std::chrono::steady_clock::now() + delay, tvrl::encode_relay_message(message), to, from_other_port});
  // Sends a zero-delay answer within this call, as its due time has already come.
  flush_due();
}

void FakeRelay::send_oversized(const platform::SocketAddr& to) {
  // Longer than the launcher's largest receive buffer (1264 bytes).
  wire::Bytes big(1400, 0x41);
  (void)socket_.send_to(big, to);
}

void FakeRelay::flush_due() {
  const auto now = std::chrono::steady_clock::now();
  // Keep the order in which they were scheduled among those due together.
  std::stable_sort(outgoing_.begin(), outgoing_.end(),
                   [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
  // After the sort the due entries form a prefix, so the loop stops at the first future one and
  // the erase drops exactly what was handled, including failed sends.
  auto it = outgoing_.begin();
  for (; it != outgoing_.end() && it->due <= now; ++it) {
    const platform::UdpSocket& from = it->from_other_port ? other_socket_ : socket_;
    (void)from.send_to(it->bytes, it->to);
  }
  outgoing_.erase(outgoing_.begin(), it);
}

// Walks from newest to oldest, so the first entry met for a server_id is its latest. Heartbeats
// A1, B1, A2 collect A2, B1, and the final reverse gives B1, A2.
std::vector<tvrl::ServerListing> FakeRelay::heartbeat_listings() const {
  std::lock_guard lock(mutex_);
  std::vector<tvrl::ServerListing> out;
  for (std::size_t i = heartbeats_.size(); i-- > 0;) {
    const tvrl::ServerHeartbeat& hb = heartbeats_[i];
    const bool newer_seen = std::any_of(out.begin(), out.end(),
                                        [&](const tvrl::ServerListing& l) { return l.server_id == hb.server_id; });
    const bool gone = std::any_of(unregisters_.begin(), unregisters_.end(),
                                  [&](const tvrl::ServerUnregister& u) { return u.server_id == hb.server_id; });
    if (newer_seen || gone) continue;
    tvrl::ServerListing l;
    l.server_id = hb.server_id;
    l.room_code = hb.room_code;
    l.flags = hb.flags;
    l.players = hb.players;
    l.max_players = hb.max_players;
    l.region = script_.heartbeat_region;
    l.name = hb.name;
    l.host_name = hb.host_name;
    l.description = hb.description;
    l.tags = hb.tags;
    l.public_addr = hb.public_addr.empty() ? heartbeat_senders_[i].ip_string() + ":" + std::to_string(hb.port)
                                           : hb.public_addr;
    l.version = hb.version;
    out.push_back(std::move(l));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<tvrl::ServerHeartbeat> FakeRelay::heartbeats() const {
  std::lock_guard lock(mutex_);
  return heartbeats_;
}

std::vector<tvrl::ServerUnregister> FakeRelay::unregisters() const {
  std::lock_guard lock(mutex_);
  return unregisters_;
}

std::vector<RelayArrival> FakeRelay::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

std::size_t FakeRelay::other_count() const {
  std::lock_guard lock(mutex_);
  return other_;
}

std::optional<tvrl::ServerHeartbeat> FakeRelay::wait_heartbeat(std::size_t count,
                                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return heartbeats_.size() >= count; })) return std::nullopt;
  // The count-th heartbeat, not the latest; count must be at least 1. One already recorded returns
  // without waiting.
  return heartbeats_[count - 1];
}

std::optional<tvrl::ServerUnregister> FakeRelay::wait_unregister(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !unregisters_.empty(); })) return std::nullopt;
  return unregisters_.front();
}

}  // namespace tovrik::testing
