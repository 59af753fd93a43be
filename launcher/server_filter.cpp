// Placeholder of the Servers tab's filter until the server-list module lands.
#include "launcher/server_filter.h"

#include <algorithm>
#include <string>

#include "proto/text.h"

namespace tovrik::launcher {

bool passes_server_filter(const ServerEntry& entry, ServerFilter filter) {
  switch (filter) {
    case ServerFilter::All: return true;
    case ServerFilter::HasSpace: return entry.players < std::max<std::uint16_t>(entry.max_players, 1);
    case ServerFilter::NoPassword: return !entry.password_required;
    case ServerFilter::Dedicated: return entry.dedicated;
  }
  return true;
}

std::vector<const ServerEntry*> filter_server_entries(const std::vector<ServerEntry>& entries,
                                                      ServerFilter filter, std::string_view query) {
  std::vector<const ServerEntry*> out;
  auto has = [&](const std::string& field) {
    return text::ascii_lower(field).find(query) != std::string::npos;
  };
  for (const auto& entry : entries) {
    if (!passes_server_filter(entry, filter)) continue;
    bool hit = query.empty() || has(entry.name) || has(entry.description) || has(entry.region) ||
               has(entry.address) || has(entry.room_code) || std::any_of(entry.tags.begin(), entry.tags.end(), has);
    if (hit) out.push_back(&entry);
  }
  return out;
}

}  // namespace tovrik::launcher
