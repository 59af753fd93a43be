#include "server/net/console_exec.h"

#include <algorithm>
#include <cstdio>

#include "proto/text.h"

namespace tovrik {
namespace {

std::string one_decimal(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

}  // namespace

bool contains_name_ignore_case(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& entry) { return text::equal_ignore_ascii_case(entry, name); });
}

void remove_names_ignore_case(std::vector<std::string>& names, std::string_view a, std::string_view b) {
  std::erase_if(names, [&](const std::string& entry) {
    return text::equal_ignore_ascii_case(entry, a) || text::equal_ignore_ascii_case(entry, b);
  });
}

std::optional<std::string> canonical_ip_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  auto addr = platform::SocketAddr::from_ip(text, 0);
  if (!addr) return std::nullopt;
  return addr->ip_string();
}

std::string format_status_line(std::string_view name, const platform::SocketAddr& local_addr,
                               std::size_t players, std::uint16_t max_players,
                               std::uint32_t world_sync_authority,
                               const std::vector<std::string>& resource_names) {
  std::string joined;
  for (const auto& n : resource_names) {
    if (!joined.empty()) joined += ", ";
    joined += n;
  }
  return cat("[status] '", name, "' addr=", local_addr.to_string(), " players=", players, "/",
             max_players, " ws_auth=", world_sync_authority, " resources=[", joined, "]");
}

std::string format_player_row(const PlayerListingRow& row) {
  return cat("  id=", row.id, " uid=", row.player_uid, " name='", row.display_name,
             "' role=", row.role, " cash=$", row.cash, " bank=$", row.bank, " pos=(",
             one_decimal(row.x), ",", one_decimal(row.y), ",", one_decimal(row.z), ")");
}

}  // namespace tovrik
