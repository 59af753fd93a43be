// The three master relays both programs know without being told: the
// server's default `master_relays` and the entries of the server.toml
// template it writes at first start, and the launcher's built-in relays,
// which it queries first and hands to a server it hosts. A server and a
// launcher left at their defaults therefore meet on the same relays.
//
// The master relays are run outside this system. These IPv4 addresses
// (documentation addresses, RFC 5737) are placeholders: whoever runs the
// relays sets their real addresses here, in this one place. Literal
// addresses need no name resolution, so a default server starts no resolver
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovrik {

// The UDP port master relays listen on.
inline constexpr std::uint16_t kMasterRelayPort = 27019;

struct BuiltinMasterRelay {
  std::string_view name;     // as the launcher shows it
  std::string_view address;  // IPv4 literal and port
};

// US-West, EU-Central and South America, in this order.
inline constexpr std::array<BuiltinMasterRelay, 3> kBuiltinMasterRelays = {{
    {"US-West", "198.51.100.10:27019"},
    {"EU-Central", "198.51.100.20:27019"},
    {"SA-East", "198.51.100.30:27019"},
}};

}  // namespace tovrik
