// UDP sockets and socket addresses (POSIX; a Winsock file can stand behind the
// same header).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fd.h"
#include "proto/error.h"

namespace tovrik::platform {

// An IPv4 or IPv6 address with port.
class SocketAddr {
 public:
  SocketAddr() = default;
  static std::optional<SocketAddr> from_sockaddr(const sockaddr* sa, socklen_t len);
  // "a.b.c.d:port" or "[v6]:port".
  static std::optional<SocketAddr> parse(std::string_view text);
  // An IP literal (no port) and a port.
  static std::optional<SocketAddr> from_ip(std::string_view ip, std::uint16_t port);

  bool is_v4() const { return storage_.ss_family == AF_INET; }
  bool is_v6() const { return storage_.ss_family == AF_INET6; }
  int family() const { return storage_.ss_family; }
  std::uint16_t port() const;
  // The IP in its standard text form, without the port (IPv6 in RFC 5952 form).
  std::string ip_string() const;
  // "a.b.c.d:port" or "[v6]:port".
  std::string to_string() const;

  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t raw_len() const { return len_; }

  bool operator==(const SocketAddr& o) const;
  std::size_t hash() const;

 private:
  sockaddr_storage storage_{};
  socklen_t len_ = 0;
};

struct SocketAddrHash {
  std::size_t operator()(const SocketAddr& a) const { return a.hash(); }
};

// Result of one receive.
enum class RecvStatus { Datagram, TimedOut, Oversized };

struct Received {
  RecvStatus status = RecvStatus::TimedOut;
  std::size_t length = 0;
  SocketAddr from;
};

// Moved, never copied; the socket closes with its owner.
class UdpSocket {
 public:
  UdpSocket() = default;

  // Binds a new socket to the address (IPv6 sockets are IPv6-only).
  static Result<UdpSocket> bind(const SocketAddr& addr);

  Status set_buffer_sizes(int send_bytes, int recv_bytes);
  Status set_receive_timeout(std::chrono::milliseconds timeout);

  // Sends one datagram; a refused-connection report is not an error.
  Status send_to(std::span<const std::uint8_t> data, const SocketAddr& to) const;
  // Sends the same datagram to several addresses in as few system calls as possible.
  void send_many(std::span<const std::uint8_t> data, std::span<const SocketAddr> to) const;

  // Receives one datagram into `buffer`, waiting up to the receive time-out
  // (or not at all when `wait` is false: TimedOut when none is there). A
  // datagram longer than the buffer is reported as Oversized and its bytes
  // are not used.
  Result<Received> receive(std::span<std::uint8_t> buffer, bool wait = true) const;

  Result<SocketAddr> local_addr() const;
  int fd() const { return fd_.get(); }
  bool is_open() const { return static_cast<bool>(fd_); }

 private:
  explicit UdpSocket(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace tovrik::platform
