// The reference for what relaying costs on this machine: a UDP program that
// receives each datagram and sends it on, unread, to every other address it
// has heard from, one send per recipient. relay_load drives it with the same
// load as the server and compares their CPU time per relayed datagram.
//
//   raw_fanout [--port P] [--peers N]
//
// Binds 127.0.0.1:P (0: a free port), prints "[raw_fanout] listening on
// 127.0.0.1:<port>", learns at most N peer addresses (default 64) and runs
// until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr, "usage: raw_fanout [--port P] [--peers N]\n");
  return 2;
}

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 0, max_peers = 64;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--peers") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0') return usage();
      (arg == "--port" ? port : max_peers) = v;
    } else {
      return usage();
    }
  }
  if (port > 65535 || max_peers == 0) return usage();

  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int size = 1 << 20;  // the server's buffer sizes
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "[raw_fanout] cannot bind: %s\n", std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  std::printf("[raw_fanout] listening on 127.0.0.1:%u\n", ntohs(local.sin_port));
  std::fflush(stdout);

  std::vector<sockaddr_in> peers;
  peers.reserve(max_peers);
  unsigned char buf[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) continue;
    bool known = false;
    for (const auto& p : peers) known = known || same(p, from);
    if (!known && peers.size() < max_peers) peers.push_back(from);
    for (const auto& p : peers) {
      if (same(p, from)) continue;
      (void)::sendto(fd, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&p), sizeof p);
    }
  }
}
