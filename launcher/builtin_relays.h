// The launcher's three built-in master relays, queried first on every refresh
// and listed by default in the Host tab's relay list.
#pragma once

#include <array>
#include <string_view>

namespace tovrik::launcher {

struct BuiltinRelay {
  std::string_view name;
  std::string_view address;  // IPv4 literal and port
};

inline constexpr std::array<BuiltinRelay, 3> kBuiltinRelays = {{
    {"US-West", "198.51.100.10:27019"},
    {"EU-Central", "198.51.100.20:27019"},
    {"SA-East", "198.51.100.30:27019"},
}};

}  // namespace tovrik::launcher
