// The built-in sample data of screenshot-capture mode.
#pragma once

#include <vector>

#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// The display name shown while capturing.
inline constexpr const char* kCaptureDisplayName = "NightRider_42";

// The five sample rows, "demo-1" to "demo-5".
std::vector<ServerEntry> capture_sample_servers();
// The three built-in relays, each answering with a sample ping.
std::vector<RelayStatus> capture_sample_relay_statuses();

}  // namespace tovrik::launcher
