/*
 * Measures one relay's round-trip time, then collects its list and turns each listing into a row.
 * query_relay runs the two phases one after the other; each resolves the address and opens a
 * socket for itself, so a failed ping does not stop the list phase. Within the list phase, run
 * loops over datagrams, take files each decoded message as a page or as lobby rows, and
 * receive_wait bounds how long the next receive may block. Pages win over lobbies: once a matching
 * page has arrived, lobby lists no longer count.
 */
#include "launcher/servers/relay_query.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "launcher/servers/server_rows.h"
#include "platform/resolve.h"
#include "platform/udp.h"
#include "proto/text.h"
#include "proto/tvrl.h"

namespace tovrik::launcher {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Stands for the nanosecond clock when the wall clock reads before 1970.
constexpr std::uint64_t kPreEpochNanos = 0x5456524C4C495354ull;

// The first address the relay's trimmed address text stands for.
std::optional<platform::SocketAddr> resolve_relay(const std::string& address) {
  // AF_UNSPEC admits both IPv4 and IPv6 results. Only the first is tried, even when the look-up
  // gives several.
  auto found = platform::resolve_socket_addrs(text::trim(address), AF_UNSPEC);
  if (!found || found->empty()) return std::nullopt;
  return found->front();
}

// A socket on any free port of the relay address's family.
std::optional<platform::UdpSocket> open_socket_for(const platform::SocketAddr& relay) {
  // The local address must be of the relay's family, since an IPv4 socket cannot send to an IPv6
  // address or the reverse.
  auto local = relay.is_v6() ? platform::SocketAddr::parse("[::]:0") : platform::SocketAddr::parse("0.0.0.0:0");
  auto socket = platform::UdpSocket::bind(*local);
  if (!socket) return std::nullopt;
  return std::move(socket).value();
}

// A duration rounded up to whole milliseconds.
milliseconds ceil_millis(Clock::duration d) { return std::chrono::ceil<milliseconds>(d); }

// One Ping and the wait for its Pong: the round-trip time, or nothing.
std::optional<std::uint32_t> ping_relay(const std::string& address) {
  const auto relay = resolve_relay(address);
  if (!relay) return std::nullopt;
  auto socket = open_socket_for(*relay);
  if (!socket) return std::nullopt;

  const Clock::time_point start = Clock::now();
  // Fixed once, before the send, so a stream of unrelated datagrams cannot prolong the wait.
  const Clock::time_point deadline = start + kPingWait;
  // The wall clock only supplies values for the message; the round trip is timed with the steady
  // clock, which a change of system time does not move.
  const std::uint64_t time_ms = ping_clock_millis(std::chrono::system_clock::now());
  const tvrl::Ping ping{make_nonce(time_ms, relay->port()), time_ms};
  if (!socket->send_to(tvrl::encode_relay_message(ping), *relay)) return std::nullopt;

  std::array<std::uint8_t, kPingReceiveBuffer> buffer{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return std::nullopt;
    (void)socket->set_receive_timeout(ceil_millis(deadline - now));
    auto got = socket->receive(buffer);
    // A time-out, a datagram too long for the buffer or a receive error
    // concerns one datagram at most: the deadline alone ends the wait.
    if (!got || got->status != platform::RecvStatus::Datagram) continue;
    if (!(got->from == *relay)) continue;
    const auto message = tvrl::decode_relay_message(wire::ByteView(buffer.data(), got->length));
    const auto* pong = std::get_if<tvrl::Pong>(&message);
    // Both values must come back exactly as sent, so a Pong that belongs to another Ping is not
    // timed as this one's answer.
    if (pong == nullptr || pong->nonce != ping.nonce || pong->timestamp != ping.timestamp) continue;
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    return static_cast<std::uint32_t>(std::min<long long>(elapsed, 0xFFFFFFFFll));
  }
}

// The list phase: the collected pages or lobbies, as listings in their order.
class ListCollector {
 public:
  // Nothing when the query failed.
  std::optional<std::vector<tvrl::ServerListing>> run(const std::string& address);

 private:
  enum class Step { Continue, FinishPages };

  Step take(const tvrl::RelayMessage& message, Clock::time_point now);
  milliseconds receive_wait(Clock::time_point now) const;
  std::vector<tvrl::ServerListing> page_listings();

  std::uint32_t nonce_ = 0;
  Clock::time_point start_;
  // One slot per page. An empty optional is a page still awaited, while a received page without
  // listings fills its slot with an empty vector.
  std::vector<std::optional<std::vector<tvrl::ServerListing>>> pages_;
  // Set when a page with our nonce has arrived and others are still missing; from then on there is
  // no resend and the lobby window no longer ends the loop.
  bool page_flag_ = false;
  std::optional<std::vector<tvrl::ServerListing>> lobby_rows_;
  std::optional<Clock::time_point> lobby_window_end_;
  bool resent_ = false;
};

// Waits until the nearest pending moment, held between 10 and 120 ms. At 0 ms the resend is 500 ms
// away, so the wait is 120; at 450 ms it is 50; at 495 ms the remaining 5 is raised to 10.
milliseconds ListCollector::receive_wait(Clock::time_point now) const {
  auto left = [now](Clock::time_point until) {
    return until > now ? until - now : Clock::duration::zero();
  };
  Clock::duration wait = left(start_ + kListDeadline);
  if (!page_flag_ && !resent_) wait = std::min(wait, left(start_ + kListResendAfter));
  if (lobby_window_end_) wait = std::min(wait, left(*lobby_window_end_));
  wait = std::clamp<Clock::duration>(wait, kMinReceiveWait, kMaxReceiveWait);
  return ceil_millis(wait);
}

ListCollector::Step ListCollector::take(const tvrl::RelayMessage& message, Clock::time_point now) {
  if (const auto* lobbies = std::get_if<tvrl::LobbyList>(&message)) {
    if (page_flag_) return Step::Continue;
    std::vector<tvrl::ServerListing> rows;
    rows.reserve(lobbies->lobbies.size());
    for (const auto& lobby : lobbies->lobbies) rows.push_back(listing_from_lobby(lobby));
    lobby_rows_ = std::move(rows);
    // Only the first lobby list opens the 80 ms window. A later one replaces the rows but does not
    // move the end, so repeated lists cannot hold the query open.
    if (!lobby_window_end_) lobby_window_end_ = now + kLobbyWindow;
    return Step::Continue;
  }
  if (const auto* page = std::get_if<tvrl::ServerListPage>(&message)) {
    if (page->nonce != nonce_) return Step::Continue;
    // Only the first matching page sizes the slots; resizing on a later one would discard pages
    // already stored. A count of 0 is taken as 1, because all_of over no slots is true and the
    // page's listings would be lost.
    if (!page_flag_) pages_.assign(std::max<std::size_t>(page->page_count, 1), std::nullopt);
    // Pages may come in any order: an index beyond the slots is ignored, and a duplicate replaces
    // the earlier copy.
    if (page->page_index < pages_.size()) pages_[page->page_index] = page->listings;
    const bool complete =
        std::all_of(pages_.begin(), pages_.end(), [](const auto& slot) { return slot.has_value(); });
    if (complete) return Step::FinishPages;
    page_flag_ = true;
  }
  return Step::Continue;
}

std::vector<tvrl::ServerListing> ListCollector::page_listings() {
  std::vector<tvrl::ServerListing> out;
  for (auto& slot : pages_) {
    if (!slot) continue;
    for (auto& listing : *slot) out.push_back(std::move(listing));
  }
  return out;
}

std::optional<std::vector<tvrl::ServerListing>> ListCollector::run(const std::string& address) {
  const auto relay = resolve_relay(address);
  if (!relay) return std::nullopt;
  auto socket = open_socket_for(*relay);
  if (!socket) return std::nullopt;

  start_ = Clock::now();
  const Clock::time_point deadline = start_ + kListDeadline;
  nonce_ = make_nonce(list_clock_nanos(std::chrono::system_clock::now()), relay->port());
  const wire::Bytes list_request = tvrl::encode_relay_message(tvrl::ServerListRequest{nonce_});
  const wire::Bytes lobby_request = tvrl::encode_relay_message(tvrl::LobbyListRequest{});
  if (!socket->send_to(list_request, *relay)) return std::nullopt;

  std::array<std::uint8_t, kListReceiveBuffer> buffer{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // The lobby list is first asked for here, 500 ms in, and only if no page has come by then.
    // Both requests go out once more at most.
    if (!page_flag_ && !resent_ && now >= start_ + kListResendAfter) {
      (void)socket->send_to(list_request, *relay);
      (void)socket->send_to(lobby_request, *relay);
      resent_ = true;
    }
    // Checked before the next receive, so pages get the whole window to arrive and take precedence
    // over the lobby rows.
    if (lobby_window_end_ && !page_flag_ && now >= *lobby_window_end_) return std::move(lobby_rows_);
    (void)socket->set_receive_timeout(receive_wait(now));
    auto got = socket->receive(buffer);
    // A time-out goes back to the deadlines; a datagram too long for the
    // buffer or a receive error concerns that datagram alone and is skipped.
    if (!got || got->status != platform::RecvStatus::Datagram) continue;
    if (!(got->from == *relay)) continue;
    const auto message = tvrl::decode_relay_message(wire::ByteView(buffer.data(), got->length));
    switch (take(message, Clock::now())) {
      case Step::Continue: break;
      case Step::FinishPages: return page_listings();
    }
  }
  // At the deadline an incomplete set still counts: with pages 0 and 2 of three received, their
  // listings are returned in page order.
  if (page_flag_) return page_listings();
  if (lobby_rows_) return std::move(lobby_rows_);
  return std::nullopt;
}

}  // namespace

std::uint32_t make_nonce(std::uint64_t clock_value, std::uint16_t port) {
  // Zero stays zero through the shifts and multiplications below, so a clock value equal to the
  // port, such as 5 and 5, ends in the replacement value 1.
  std::uint64_t x = clock_value ^ port;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x = x ^ (x >> 31);
  const auto nonce = static_cast<std::uint32_t>(x);
  return nonce == 0 ? 1 : nonce;
}

std::uint64_t ping_clock_millis(std::chrono::system_clock::time_point now) {
  // Rounds towards the past, so half a millisecond before the epoch becomes -1 and is caught
  // below; truncation would turn it into 0.
  const auto ms = std::chrono::floor<milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 1 : static_cast<std::uint64_t>(ms);
}

std::uint64_t list_clock_nanos(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return ns < 0 ? kPreEpochNanos : static_cast<std::uint64_t>(ns);
}

RelayQueryOutcome query_relay(const RelayEndpoint& relay) {
  RelayQueryOutcome outcome;
  outcome.status.name = relay.name;
  outcome.status.ping_ms = ping_relay(relay.address);
  ListCollector collector;
  if (auto listings = collector.run(relay.address)) {
    outcome.rows.reserve(listings->size());
    for (const auto& listing : *listings) outcome.rows.push_back(build_server_row(listing, relay, outcome.status.ping_ms));
  }
  // Either sign of life is enough: a relay that missed the ping but listed servers is online, and
  // its rows then carry no ping.
  outcome.status.online = outcome.status.ping_ms.has_value() || !outcome.rows.empty();
  return outcome;
}

}  // namespace tovrik::launcher
