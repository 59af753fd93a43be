// The id under which the server lists itself at the master relays.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrik {

// The configured id when it is not 0; otherwise FNV-1a-64 over the name, the
// bind address and the public address, each followed by a byte 255. Never 0.
std::uint64_t derive_server_id(std::uint64_t configured_id, std::string_view name,
                               std::string_view bind_addr, std::string_view public_addr);

}  // namespace tovrik
