// The master relays a server lists itself on unless its configuration names
// others: the default `master_relays` and the entries of the template that a
// first start writes. Tests never use these: they write their own server.toml.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovrik {

// The UDP port master relays listen on.
inline constexpr std::uint16_t kMasterRelayPort = 27019;

// US-West, EU-Central and South America, in this order.
inline constexpr std::array<std::string_view, 3> kBuiltinMasterRelays = {
    "relay-us-west.tovrik.net:27019",
    "relay-eu-central.tovrik.net:27019",
    "relay-sa.tovrik.net:27019",
};

}  // namespace tovrik
