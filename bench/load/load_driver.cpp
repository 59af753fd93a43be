#include "bench/load/load_driver.h"

#include <arpa/inet.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/load/proc_stats.h"
#include "proto/admission.h"
#include "proto/tvcp_state.h"
#include "proto/wire.h"
#include "tests/support/unit/test_client.h"

namespace tovrik::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Where the relay leaves our marks in a 160-byte player state.
constexpr std::size_t kSessionAt = 8;
constexpr std::size_t kSeqAt = 84;       // word_a
constexpr std::size_t kSentLowAt = 104;  // word_c
constexpr std::size_t kSentHighAt = 124; // word_d
constexpr std::size_t kTagAt = 140;      // word_e

constexpr int kReceiverThreads = 4;
constexpr int kBatch = 64;
constexpr auto kPollInterval = std::chrono::microseconds(250);

std::int64_t wall_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void write_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Player i plays from 127.0.0.(1 + i / 4): four players to an address, as
// many as may wait on one address for their joins to go on at once.
constexpr int kPlayersPerAddress = 4;

int open_player_socket(int player, std::uint16_t target_port, std::uint16_t& local_port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // A roomy receive buffer, so a player that is read a little late loses
  // nothing; the forced size needs privileges, the plain one is capped.
  int size = 8 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(player / kPlayersPerAddress));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  local_port = ntohs(local.sin_port);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(target_port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  return fd;
}

wire::Vec3 position_of(Layout layout, int index, int players, double t) {
  const double home_angle = 2.0 * M_PI * index / players;
  const double walk = 1.5 * t + home_angle;  // 15 units a second on a circle of radius 10
  double x, y;
  if (layout == Layout::AllNear) {
    x = 1000.0 + 100.0 * std::cos(home_angle);
    y = 1000.0 + 100.0 * std::sin(home_angle);
  } else {
    x = -3500.0 + 1000.0 * (index % 8);
    y = -3500.0 + 1000.0 * (index / 8);
  }
  return {static_cast<float>(x + 10.0 * std::cos(walk)), static_cast<float>(y + 10.0 * std::sin(walk)), 30.0f};
}

tvcp::PlayerStateBytes state_datagram(Layout layout, int index, int players, std::uint32_t id, double t,
                                      std::uint32_t seq, std::uint32_t tag) {
  tvcp::PlayerState s = tvcp::default_player_state();
  s.kind = tvcp::kKindPlayerStateRoutine;
  s.name = "bench" + std::to_string(index);
  s.session_id = id;
  s.position = position_of(layout, index, players, t);
  s.heading = static_cast<float>(std::fmod(t * 90.0, 360.0));
  s.word_a = seq;
  s.word_e = tag;
  return tvcp::encode_player_state(s);
}

void stamp_sent(tvcp::PlayerStateBytes& d) {
  const auto now = static_cast<std::uint64_t>(wall_ns());
  write_u32(d.data() + kSentLowAt, static_cast<std::uint32_t>(now));
  write_u32(d.data() + kSentHighAt, static_cast<std::uint32_t>(now >> 32));
}

void sleep_until(Clock::time_point when) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The number of sends between two throttled relays of one pair: a state
// passes once half a second has gone since the pair's last one, which at R
// states a second is after `low` or, with timing jitter at an exact multiple,
// `high` sends.
struct ThrottleSpacing {
  int low = 1;
  int high = 1;
};
ThrottleSpacing throttle_spacing(int rate_hz) {
  const double per_window = 0.5 * rate_hz;
  if (per_window <= 1.0) return {1, 1};
  const double whole = std::floor(per_window);
  if (whole == per_window) return {static_cast<int>(whole), static_cast<int>(whole) + 1};
  return {static_cast<int>(std::ceil(per_window)), static_cast<int>(std::ceil(per_window))};
}

// The relayed states one recipient should have had from one sender of a
// throttled pair, given those it did receive (sorted, distinct): the first
// state goes through, then one every `low` to `high` sends; a longer gap
// holds as many lost ones as whole spacings fit in it.
std::uint64_t throttled_expected(const std::vector<std::uint32_t>& got, std::uint32_t sends, ThrottleSpacing sp) {
  std::uint64_t missing = 0;
  std::int64_t prev = -sp.high;
  for (std::uint32_t seq : got) {
    const std::int64_t gap = static_cast<std::int64_t>(seq) - prev;
    const std::int64_t fit = (2 * gap + 1) / (2 * sp.low);  // floor((gap + 0.5) / low)
    if (fit > 1) missing += static_cast<std::uint64_t>(fit - 1);
    prev = seq;
  }
  const std::int64_t tail = static_cast<std::int64_t>(sends) - 1 - prev;
  if (tail >= sp.high) missing += static_cast<std::uint64_t>(tail / sp.high);
  return got.size() + missing;
}

LatencySummary summarize(std::vector<std::int64_t>& ns) {
  LatencySummary out;
  out.samples = ns.size();
  if (ns.empty()) return out;
  auto at = [&](double q) {
    const std::size_t k = std::min(ns.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ns.size())));
    std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(k), ns.end());
    return static_cast<double>(ns[k]) / 1000.0;
  };
  out.p50_us = at(0.50);
  out.p99_us = at(0.99);
  out.max_us = static_cast<double>(*std::max_element(ns.begin(), ns.end())) / 1000.0;
  return out;
}

}  // namespace

std::string_view layout_name(Layout layout) {
  return layout == Layout::AllNear ? "all-near" : "spread-far";
}

LoadDriver::LoadDriver(int players, std::uint16_t target_port) : target_port_(target_port) {
  std::random_device rd;
  uid_salt_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  for (int i = 0; i < players; ++i) {
    std::uint16_t port = 0;
    sockets_.push_back(open_player_socket(i, target_port, port));
    ports_.push_back(port);
  }
  ids_.assign(sockets_.size(), 0);
}

LoadDriver::~LoadDriver() {
  for (int fd : sockets_) ::close(fd);
}

void LoadDriver::assume_ids() {
  for (std::size_t i = 0; i < ids_.size(); ++i) ids_[i] = static_cast<std::uint32_t>(i + 1);
}

JoinStorm LoadDriver::join_all(std::chrono::milliseconds timeout) {
  JoinStorm out;
  std::vector<wire::Bytes> requests;
  for (std::size_t i = 0; i < sockets_.size(); ++i) {
    tvsa::JoinRequest req;
    char uid[33];
    std::snprintf(uid, sizeof uid, "%016llx%016llx", static_cast<unsigned long long>(uid_salt_),
                  static_cast<unsigned long long>(i + 1));
    req.player_uid = uid;
    req.display_name = "bench" + std::to_string(i);
    req.join_mode = 1;
    requests.push_back(testing::encode_join_request(req));
  }
  // Like a game client, a player answers the accepting reply at once (a
  // game message too short to mean anything), which lets the join go on; it
  // is in once the welcome begins (the money update). A refused request goes
  // again a little later, one without an answer after a second.
  const std::uint8_t answer[] = {'T', 'V', 'C', 'P', wire::kVersionTvcp, tvcp::kKindGameMessage, 0, 0};
  std::vector<bool> admitted(sockets_.size(), false);
  std::vector<bool> in(sockets_.size(), false);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < sockets_.size(); ++i) (void)::send(sockets_[i], requests[i].data(), requests[i].size(), 0);
  std::vector<Clock::time_point> send_again(sockets_.size(), start + 1s);
  Clock::time_point last_in = start;
  int players_in = 0;

  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < sockets_.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, sockets_[i], &ev);
  }
  std::uint8_t buf[wire::kReceiveBuffer];
  epoll_event events[64];
  while (players_in < static_cast<int>(sockets_.size()) && Clock::now() - start < timeout) {
    const int n = ::epoll_wait(ep, events, 64, 10);
    for (int e = 0; e < n; ++e) {
      const std::size_t i = events[e].data.u64;
      for (;;) {
        const ssize_t len = ::recv(sockets_[i], buf, sizeof buf, 0);
        if (len <= 0) break;
        const wire::ByteView d(buf, static_cast<std::size_t>(len));
        if (admitted[i]) {
          if (!in[i] && testing::is_game_message(d, tvcp::MoneyUpdate::kNumber)) {
            in[i] = true;
            ++players_in;
            last_in = Clock::now();
          }
          continue;
        }
        if (!testing::is_join_reply(d)) continue;
        auto reply = testing::decode_join_reply(d);
        if (!reply) continue;
        if (reply->reply.status != tvsa::kStatusAdmitted) {
          if (out.refusal.empty()) out.refusal = reply->reply.text;
          send_again[i] = Clock::now() + 50ms;
          continue;
        }
        admitted[i] = true;
        ids_[i] = reply->reply.session_id;
        ++out.admitted;
        (void)::send(sockets_[i], answer, sizeof answer, 0);
      }
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if (admitted[i] || now < send_again[i]) continue;
      (void)::send(sockets_[i], requests[i].data(), requests[i].size(), 0);
      ++out.requests_sent_again;
      send_again[i] = now + 1s;
    }
  }
  ::close(ep);
  out.seconds = std::chrono::duration<double>(last_in - start).count();
  return out;
}

void LoadDriver::place(Layout layout) {
  for (std::size_t i = 0; i < sockets_.size(); ++i) {
    auto d = state_datagram(layout, static_cast<int>(i), players(), ids_[i], 0.0, 0, 0);
    (void)::send(sockets_[i], d.data(), d.size(), 0);
  }
}

void LoadDriver::drain(std::chrono::milliseconds quiet) {
  std::uint8_t buf[wire::kReceiveBuffer];
  auto last = Clock::now();
  while (Clock::now() - last < quiet) {
    bool any = false;
    for (int fd : sockets_)
      while (::recv(fd, buf, sizeof buf, 0) > 0) any = true;
    if (any) last = Clock::now();
    std::this_thread::sleep_for(5ms);
  }
}

RunFigures LoadDriver::run(Layout layout, const LoadSettings& settings, pid_t target_pid) {
  const int n = players();
  const std::uint32_t tag = 0x42000000u | next_tag_++;
  const auto sends = static_cast<std::uint32_t>(std::max(1.0, std::round(settings.seconds * settings.rate_hz)));
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / settings.rate_hz);

  // Who is who: a relayed state names its sender by session id.
  std::uint32_t max_id = 0;
  for (auto id : ids_) max_id = std::max(max_id, id);
  std::vector<int> index_of(max_id + 1, -1);
  for (int i = 0; i < n; ++i) index_of[ids_[i]] = i;

  // got[r * n + s]: the sequence numbers recipient r received from sender s.
  std::vector<std::vector<std::uint32_t>> got(static_cast<std::size_t>(n) * n);
  for (auto& v : got) v.reserve(layout == Layout::AllNear ? sends + 8 : sends / 8 + 8);
  const int threads = std::min(kReceiverThreads, n);
  std::vector<std::vector<std::int64_t>> latencies(threads);
  std::vector<std::uint64_t> arrived(threads, 0);
  std::atomic<bool> stop{false};

  // The receivers poll their sockets without waiting on them: a reader that
  // sleeps on a socket makes every delivery wake it, and on loopback that
  // wake-up is charged to the relaying process, which a remote player would
  // never cost it. The kernel's arrival stamps keep the latency exact.
  auto receive = [&](int t) {
    auto& lat = latencies[t];
    lat.reserve(static_cast<std::size_t>(sends) * n * (n - 1) / threads + 1024);
    static thread_local std::uint8_t bufs[kBatch][wire::kReceiveBuffer];
    static thread_local char controls[kBatch][CMSG_SPACE(sizeof(timespec)) + 64];
    mmsghdr msgs[kBatch];
    iovec iovs[kBatch];
    for (;;) {
      const bool last_pass = stop.load(std::memory_order_relaxed);
      for (int r = t; r < n; r += threads) {
        for (;;) {
          for (int k = 0; k < kBatch; ++k) {
            iovs[k] = {bufs[k], sizeof bufs[k]};
            std::memset(&msgs[k], 0, sizeof msgs[k]);
            msgs[k].msg_hdr.msg_iov = &iovs[k];
            msgs[k].msg_hdr.msg_iovlen = 1;
            msgs[k].msg_hdr.msg_control = controls[k];
            msgs[k].msg_hdr.msg_controllen = sizeof controls[k];
          }
          const int got_n = ::recvmmsg(sockets_[r], msgs, kBatch, MSG_DONTWAIT, nullptr);
          if (got_n <= 0) break;
          for (int k = 0; k < got_n; ++k) {
            const std::uint8_t* d = bufs[k];
            const unsigned len = msgs[k].msg_len;
            if (len < tvcp::kPlayerStateLen || std::memcmp(d, "TVCP", 4) != 0 || d[4] != wire::kVersionTvcp ||
                (d[5] != tvcp::kKindPlayerState && d[5] != tvcp::kKindPlayerStateRoutine))
              continue;
            if (read_u32(d + kTagAt) != tag) continue;
            const std::uint32_t id = read_u32(d + kSessionAt);
            if (id > max_id || index_of[id] < 0) continue;
            ++arrived[t];
            const std::uint32_t seq = read_u32(d + kSeqAt);
            if (seq < sends) got[static_cast<std::size_t>(r) * n + index_of[id]].push_back(seq);
            std::int64_t at = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[k].msg_hdr); c; c = CMSG_NXTHDR(&msgs[k].msg_hdr, c)) {
              if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                at = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
              }
            }
            if (at == 0) at = wall_ns();
            const std::uint64_t sent = static_cast<std::uint64_t>(read_u32(d + kSentLowAt)) |
                                       (static_cast<std::uint64_t>(read_u32(d + kSentHighAt)) << 32);
            lat.push_back(at - static_cast<std::int64_t>(sent));
          }
          if (got_n < kBatch) break;
        }
      }
      if (last_pass) break;
      std::this_thread::sleep_for(kPollInterval);
    }
  };

  // Put everybody in place, let a throttle window pass, start clean.
  place(layout);
  std::this_thread::sleep_for(700ms);
  drain(100ms);

  const std::uint64_t player_drops_before = udp_drops(ports_);
  const std::uint16_t target_ports[] = {target_port_};
  const std::uint64_t target_drops_before = udp_drops(target_ports);

  std::vector<std::thread> receivers;
  for (int t = 0; t < threads; ++t) receivers.emplace_back(receive, t);
  std::this_thread::sleep_for(20ms);

  const double cpu_before = process_cpu_seconds(target_pid).value_or(0);
  const auto start = Clock::now();
  std::uint64_t sent = 0;
  for (std::uint32_t seq = 0; seq < sends; ++seq) {
    for (int i = 0; i < n; ++i) {
      const auto when = start + period * seq + period * i / n;
      sleep_until(when);
      const double t = std::chrono::duration<double>(when - start).count();
      auto d = state_datagram(layout, i, n, ids_[i], t, seq, tag);
      stamp_sent(d);
      if (::send(sockets_[i], d.data(), d.size(), 0) == static_cast<ssize_t>(d.size())) ++sent;
    }
  }
  std::this_thread::sleep_for(300ms);  // the last relays arrive
  const double cpu_after = process_cpu_seconds(target_pid).value_or(0);
  const auto end = Clock::now();
  stop = true;
  for (auto& t : receivers) t.join();

  RunFigures out;
  out.layout = layout;
  out.sent = sent;
  out.cpu_seconds = cpu_after - cpu_before;
  out.wall_seconds = std::chrono::duration<double>(end - start).count();
  out.player_socket_drops = udp_drops(ports_) - player_drops_before;
  out.target_socket_drops = udp_drops(target_ports) - target_drops_before;
  for (auto a : arrived) out.arrived += a;
  out.arrived += out.player_socket_drops;

  const ThrottleSpacing spacing = throttle_spacing(settings.rate_hz);
  for (int r = 0; r < n; ++r) {
    for (int s = 0; s < n; ++s) {
      if (r == s) continue;
      auto& v = got[static_cast<std::size_t>(r) * n + s];
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
      out.received += v.size();
      out.expected += layout == Layout::AllNear ? sends : throttled_expected(v, sends, spacing);
    }
  }
  std::vector<std::int64_t> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  out.latency = summarize(all);
  return out;
}

}  // namespace tovrik::bench
