/*
 * Gives the server an id that stays the same from run to run as long as its settings do.
 */
#include "server/net/server_id.h"

namespace tovrik {

std::uint64_t derive_server_id(std::uint64_t configured_id, std::string_view name,
                               std::string_view bind_addr, std::string_view public_addr) {
  if (configured_id != 0) return configured_id;
  std::uint64_t h = 0xCBF29CE484222325ULL;
  auto feed = [&h](std::string_view part) {
    for (unsigned char b : part) h = (h ^ b) * 0x100000001B3ULL;
    // The closing byte keeps part boundaries distinct: "ab" then "c" hashes differently from "a"
    // then "bc".
    h = (h ^ 0xFFu) * 0x100000001B3ULL;
  };
  feed(name);
  feed(bind_addr);
  feed(public_addr);
  return h == 0 ? 1 : h;
}

}  // namespace tovrik
