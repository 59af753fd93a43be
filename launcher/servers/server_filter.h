// The Servers tab's filter chips and search over the server list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

enum class ServerFilter : std::uint8_t { All = 0, HasSpace = 1, NoPassword = 2, Dedicated = 3 };

// The chip's test for one entry.
bool passes_server_filter(const ServerEntry& entry, ServerFilter filter);

// True when the entry passes the chip's test and contains `query` (already
// trimmed and ASCII lower-cased) in one of the searched texts.
bool passes_server_search(const ServerEntry& entry, ServerFilter filter, std::string_view query);

// The entries that pass the filter and contain `query`, in list order.
std::vector<const ServerEntry*> filter_server_entries(const std::vector<ServerEntry>& entries,
                                                      ServerFilter filter, std::string_view query);

// The chip counts over a whole list, and the players of all its entries.
struct ServerFilterCounts {
  std::size_t all = 0;
  std::size_t has_space = 0;
  std::size_t no_password = 0;
  std::size_t dedicated = 0;
  std::uint64_t players = 0;
};
ServerFilterCounts count_server_entries(const std::vector<ServerEntry>& entries);

}  // namespace tovrik::launcher
