/*
 * Makes launcher rows from nothing but their index, so the same count gives the same rows on every
 * run. Each index becomes a listing, gets a ping, passes through the launcher's row builder and is
 * dealt to the relays in turn.
 */
#include "bench/launcher/sample_rows.h"

#include <array>
#include <string>

#include "launcher/servers/server_rows.h"
#include "proto/tvrl.h"

namespace tovrik::bench {
namespace {

constexpr std::array kWords = {"Coastal", "Midnight", "Harbour", "Desert", "Neon",   "Summit", "Crew",
                               "Metro",   "Drift",    "Stunt",   "Canyon", "Vice",   "Island", "Union"};
constexpr std::array kKinds = {"Roleplay", "Racing", "Freeroam", "Heists", "Sandbox", "Car Meet", "Survival"};
constexpr std::array kTags = {"roleplay, economy, lua", "racing, drift",     "freeroam",
                              "heists, crews, pvp",     "sandbox, building", "car-meet, cruise",
                              "survival, hardcore"};
constexpr std::array kRegions = {tvrl::kRegionUsWest, tvrl::kRegionEuCentral, tvrl::kRegionSouthAmerica,
                                 tvrl::kRegionAsiaPacific};
constexpr std::size_t kRelays = 4;

// The fields use different divisors, so they vary out of step. For n = 16: 16 % 5 = 1 sets
// dedicated, 16 % 3 = 1 leaves Lua off, 16 % 7 = 2 sets the password flag, and the name is
// "Harbour Racing #17".
tvrl::ServerListing sample_listing(std::size_t n) {
  tvrl::ServerListing l;
  l.server_id = 0x1000 + n;
  l.flags = tvrl::kListingAlwaysSet;
  if (n % 5 != 4) l.flags |= tvrl::kListingDedicated;
  if (n % 3 == 0) l.flags |= tvrl::kListingLuaResources;
  if (n % 7 == 2) l.flags |= tvrl::kListingPassword;
  l.max_players = static_cast<std::uint16_t>(8 + 8 * (n % 8));
  // The modulus is one above the limit, so a server can be full but not overfull: n = 16 gives 592
  // % 9 = 7 players of 8.
  l.players = static_cast<std::uint16_t>((n * 37) % (l.max_players + 1u));
  l.region = kRegions[n % kRegions.size()];
  const char* word = kWords[n % kWords.size()];
  // The kind changes once per pass over the 14 words, so word and kind repeat after 98 rows; the
  // number in the name keeps names distinct.
  const char* kind = kKinds[(n / kWords.size()) % kKinds.size()];
  l.name = std::string(word) + " " + kind + " #" + std::to_string(n + 1);
  l.host_name = std::string(word) + " Crew";
  l.description = "Community " + std::string(kind) + " server with custom jobs, garages and weekly events; "
                  "voice chat optional, new players welcome.";
  l.tags = kTags[(n / 3) % kTags.size()];
  // Rows that share the last two octets are at least 62,500 apart, and the second octet steps
  // every 60,000, so their addresses still differ.
  l.public_addr = "127." + std::to_string(1 + n / 60000) + "." + std::to_string((n / 250) % 250) + "." +
                  std::to_string(1 + n % 250) + ":" + std::to_string(27025 + n % 7);
  l.version = n % 11 == 0 ? "4.2.0" : "4.3.1";
  return l;
}

}  // namespace

std::vector<std::vector<launcher::ServerEntry>> sample_rows_per_relay(std::size_t count) {
  std::vector<std::vector<launcher::ServerEntry>> per_relay(kRelays);
  std::vector<launcher::RelayEndpoint> relays;
  for (std::size_t r = 0; r < kRelays; ++r) {
    relays.push_back({"Custom " + std::to_string(r + 1), "127.0.0.1:" + std::to_string(27019 + r)});
  }
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t relay = n % kRelays;
    const std::uint32_t ping = static_cast<std::uint32_t>(12 + (n * 13) % 190);
    per_relay[relay].push_back(launcher::build_server_row(sample_listing(n), relays[relay], ping));
  }
  return per_relay;
}

}  // namespace tovrik::bench
