/*
 * Holds IPv4 and IPv6 addresses in one value type and sends and receives datagrams with it. An
 * address enters as text or as a kernel sockaddr, is kept in network byte order with its exact
 * length, and goes back to the socket calls unchanged. Sockets are created and bound in one step,
 * after which sending and receiving retry when a signal interrupts them. Conditions that say
 * nothing about the socket itself, such as a refused earlier datagram or an expired wait, are kept
 * apart from real errors.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace tovrik::platform {

// The length must cover the whole structure of its family before anything is copied, so a
// truncated address gives none instead of a half-filled value.
std::optional<SocketAddr> SocketAddr::from_sockaddr(const sockaddr* sa, socklen_t len) {
  if (sa == nullptr) return std::nullopt;
  SocketAddr out;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&out.storage_, sa, sizeof(sockaddr_in));
    out.len_ = sizeof(sockaddr_in);
    return out;
  }
  if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&out.storage_, sa, sizeof(sockaddr_in6));
    out.len_ = sizeof(sockaddr_in6);
    return out;
  }
  return std::nullopt;
}

// inet_pton takes numeric addresses only, so a host name or an empty text gives none. The copy
// into a string supplies the terminating null that a string_view need not have.
std::optional<SocketAddr> SocketAddr::from_ip(std::string_view ip, std::uint16_t port) {
  std::string s(ip);
  SocketAddr out;
  sockaddr_in v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&out.storage_, &v4, sizeof v4);
    out.len_ = sizeof v4;
    return out;
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&out.storage_, &v6, sizeof v6);
    out.len_ = sizeof v6;
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  std::string_view host, port_text;
  // For "[::1]:27019" the bracket closes at index 4, so the host is the 3 characters from index 1
  // and the port starts at index 6.
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // bare IPv6 needs brackets
  }
  if (port_text.empty()) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the value at 655359 or less, so a long run of digits cannot
    // wrap around into the valid range.
    if (port > 65535) return std::nullopt;  // leading zeros are fine, overflow is not
  }
  auto out = from_ip(host, static_cast<std::uint16_t>(port));
  // Brackets are for IPv6 only, and IPv6 needs them.
  if (out && out->is_v6() != (text.front() == '[')) return std::nullopt;
  return out;
}

std::uint16_t SocketAddr::port() const {
  if (is_v4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (is_v6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

// The scope id is not printed, so two IPv6 addresses that differ only in it give the same text
// although operator== tells them apart.
std::string SocketAddr::ip_string() const {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (is_v4()) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof buf);
  } else if (is_v6()) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

std::string SocketAddr::to_string() const {
  std::string out;
  if (is_v6()) {
    out.push_back('[');
    out.append(ip_string());
    out.push_back(']');
  } else {
    out.append(ip_string());
  }
  out.push_back(':');
  out.append(std::to_string(port()));
  return out;
}

// Compares the meaningful fields instead of the raw storage, so padding and the IPv6 flow label do
// not count. Two values of the same family that is neither IPv4 nor IPv6 are equal.
bool SocketAddr::operator==(const SocketAddr& o) const {
  if (storage_.ss_family != o.storage_.ss_family) return false;
  if (is_v4()) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
    auto* b = reinterpret_cast<const sockaddr_in*>(&o.storage_);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (is_v6()) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
    auto* b = reinterpret_cast<const sockaddr_in6*>(&o.storage_);
    return a->sin6_port == b->sin6_port &&
           std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
           a->sin6_scope_id == b->sin6_scope_id;
  }
  return true;
}

// Uses only fields that operator== compares, so equal addresses hash alike. The IPv6 scope id is
// left out: addresses differing only there collide but stay unequal.
std::size_t SocketAddr::hash() const {
  std::size_t h = std::hash<int>{}(storage_.ss_family) ^ (std::size_t{port()} << 16);
  if (is_v4()) {
    h ^= std::hash<std::uint32_t>{}(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr) * 31;
  } else if (is_v6()) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
    std::string_view bytes(reinterpret_cast<const char*>(&a->sin6_addr), sizeof a->sin6_addr);
    h ^= std::hash<std::string_view>{}(bytes) * 31;
  }
  return h;
}

Result<UdpSocket> UdpSocket::bind(const SocketAddr& addr) {
  const int fd = ::socket(addr.family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return Error(std::strerror(errno), errno).context("creating UDP socket");
  UdpSocket sock{Fd(fd)};
  // Asked for before bind, where it takes effect: an IPv6 wildcard socket then leaves the same
  // port free for a separate IPv4 socket.
  if (addr.is_v6()) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (::bind(fd, addr.raw(), addr.raw_len()) != 0)
    return Error(std::strerror(errno), errno).context("binding UDP socket to " + addr.to_string());
  return sock;
}

// Linux caps each size at a system-wide limit without reporting an error, so success does not mean
// that the full size was granted. If the second call fails, the new send size stays.
Status UdpSocket::set_buffer_sizes(int send_bytes, int recv_bytes) {
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &send_bytes, sizeof send_bytes) != 0)
    return Error(std::strerror(errno), errno).context("setting send buffer size");
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &recv_bytes, sizeof recv_bytes) != 0)
    return Error(std::strerror(errno), errno).context("setting receive buffer size");
  return {};
}

Status UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 µs. Zero means no time-out at all, so a waiting receive then
  // blocks until a datagram comes.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return Error(std::strerror(errno), errno).context("setting receive time-out");
  return {};
}

Status UdpSocket::send_to(std::span<const std::uint8_t> data, const SocketAddr& to) const {
  for (;;) {
    ssize_t n = ::sendto(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL, to.raw(), to.raw_len());
    if (n >= 0) return {};
    if (errno == EINTR) continue;
    // This reports an ICMP refusal of an earlier datagram, so the caller is not given an error for
    // it.
    if (errno == ECONNREFUSED) return {};
    return Error(std::strerror(errno), errno).context("sending to " + to.to_string());
  }
}

void UdpSocket::send_many(std::span<const std::uint8_t> data, std::span<const SocketAddr> to) const {
  constexpr std::size_t kBatch = 64;
  mmsghdr msgs[kBatch];
  // Every message of a batch points to this one iovec, so the payload is never copied per
  // recipient. The cast only satisfies the field's type; sending does not write to the data.
  iovec iov{const_cast<std::uint8_t*>(data.data()), data.size()};
  std::size_t done = 0;
  // The kernel may take fewer messages than offered, so each round starts after those really sent:
  // 150 recipients go as 64, 64 and 22 when nothing stops early.
  while (done < to.size()) {
    std::size_t n = std::min(kBatch, to.size() - done);
    for (std::size_t i = 0; i < n; ++i) {
      std::memset(&msgs[i], 0, sizeof msgs[i]);
      msgs[i].msg_hdr.msg_name = const_cast<sockaddr*>(to[done + i].raw());
      msgs[i].msg_hdr.msg_namelen = to[done + i].raw_len();
      msgs[i].msg_hdr.msg_iov = &iov;
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = ::sendmmsg(fd_.get(), msgs, static_cast<unsigned>(n), MSG_NOSIGNAL);
    // sendmmsg reports an error only when the first message of the batch fails, so the recipient
    // at fault is the one at index done.
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      // Skip the datagram that failed (as one send per recipient would) and go on.
      done += 1;
      continue;
    }
    done += static_cast<std::size_t>(sent);
  }
}

Result<Received> UdpSocket::receive(std::span<std::uint8_t> buffer, bool wait) const {
  sockaddr_storage from{};
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  for (;;) {
    // MSG_TRUNC makes the call return the datagram's real length even when the buffer is smaller.
    // A 2000-byte datagram read into 1500 bytes gives Oversized with length 2000, while only 1500
    // bytes were stored, so that length must not be used to read the buffer.
    ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
    if (n < 0) {
      if (errno == EINTR) continue;
      // An empty queue, an expired receive time-out and an earlier refusal all end here with a
      // default Received, so a loop can simply call again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return Received{};
      return Error(std::strerror(errno), errno).context("receiving datagram");
    }
    Received r;
    auto addr = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&from), msg.msg_namelen);
    if (addr) r.from = *addr;
    if ((msg.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) > buffer.size()) {
      r.status = RecvStatus::Oversized;
      r.length = static_cast<std::size_t>(n);
      return r;
    }
    r.status = RecvStatus::Datagram;
    r.length = static_cast<std::size_t>(n);
    return r;
  }
}

// After binding to port 0 this is how to learn the port that the kernel chose.
Result<SocketAddr> UdpSocket::local_addr() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0)
    return Error(std::strerror(errno), errno).context("reading local address");
  auto a = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
  if (!a) return Error("unknown address family").context("reading local address");
  return *a;
}

}  // namespace tovrik::platform
