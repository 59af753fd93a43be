// Server rows for the launcher benchmarks: listings as a crowd of relays
// would publish them (names, descriptions, tags, regions, flags and player
// counts varied, no two servers alike), turned into rows by the launcher's
// own row builder, spread over four relays.
#pragma once

#include <cstddef>
#include <vector>

#include "launcher/servers/server_list.h"

namespace tovrik::bench {

// `count` rows in all, spread over four relays, each list in the order its
// relay published it.
std::vector<std::vector<launcher::ServerEntry>> sample_rows_per_relay(std::size_t count);

}  // namespace tovrik::bench
