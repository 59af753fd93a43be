// The Servers tab's filter chips and search over the server list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "launcher/server_list.h"

namespace tovrik::launcher {

enum class ServerFilter : std::uint8_t { All = 0, HasSpace = 1, NoPassword = 2, Dedicated = 3 };

// The chip's test for one entry.
bool passes_server_filter(const ServerEntry& entry, ServerFilter filter);

// The entries that pass the filter and contain `query` (already trimmed and
// ASCII lower-cased), in list order.
std::vector<const ServerEntry*> filter_server_entries(const std::vector<ServerEntry>& entries,
                                                      ServerFilter filter, std::string_view query);

// Makes `visible` hold copies of the entries that pass, in list order. The
// copies are made anew on every call, into the storage `visible` already
// has, so a list redrawn every frame costs no allocations once it settled.
void copy_passing_entries(const std::vector<ServerEntry>& entries, ServerFilter filter, std::string_view query,
                          std::vector<ServerEntry>& visible);

}  // namespace tovrik::launcher
