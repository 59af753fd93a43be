// What the kernel tells about a process and its sockets: CPU seconds of a
// process (every thread, user and system) or of one of its threads, this
// process's resident memory, and the drop counters of UDP sockets bound on
// loopback addresses (127.x.y.z).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>

namespace tovrik::bench {

// User plus system CPU seconds of process `pid` so far (/proc/<pid>/stat).
std::optional<double> process_cpu_seconds(pid_t pid);
// The same for one thread `tid` of process `pid` (/proc/<pid>/task/<tid>/stat).
std::optional<double> thread_cpu_seconds(pid_t pid, pid_t tid);

// The resident memory of this process in MB (/proc/self/statm); 0 when it
// cannot be read.
double resident_mb();

// The summed drop counters of the UDP sockets bound on loopback addresses
// at these ports (/proc/net/udp); a datagram is dropped there when the socket's
// receive buffer is full.
std::uint64_t udp_drops(std::span<const std::uint16_t> ports);

}  // namespace tovrik::bench
