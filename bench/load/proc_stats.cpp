#include "bench/load/proc_stats.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tovrik::bench {

namespace {

// User plus system CPU seconds from a stat file of /proc.
std::optional<double> stat_cpu_seconds(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold spaces: count
  // the fields from the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After ')' come field 3 (state) onwards; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

}  // namespace

std::optional<double> process_cpu_seconds(pid_t pid) {
  return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

std::optional<double> thread_cpu_seconds(pid_t pid, pid_t tid) {
  return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

double resident_mb() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long pages = 0, resident = 0;
  const int got = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

std::uint64_t udp_drops(std::span<const std::uint16_t> ports) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // column titles
  std::uint64_t total = 0;
  while (std::getline(in, line)) {
    // "  sl  local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ref pointer drops"
    std::istringstream row(line);
    std::string slot, local, remote, st, queues, timer, retr, uid, timeout, inode, ref, pointer, drops;
    if (!(row >> slot >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode >> ref >>
          pointer >> drops))
      continue;
    // The address in hex, lowest byte first: 127.x.y.z ends in "7F".
    if (local.size() != 13 || local.compare(6, 3, "7F:") != 0) continue;
    const auto port = static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) continue;
    total += std::stoull(drops);
  }
  return total;
}

}  // namespace tovrik::bench
