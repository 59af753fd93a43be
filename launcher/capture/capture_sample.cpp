/*
 * Builds fixed server rows and relay statuses without any network query, so captures show the same
 * data each time. Both draw on kBuiltinRelays, which keeps a row's region equal to the name of a
 * relay in the status list. The rows vary in address, room code, password, hosting kind and fill,
 * so that a capture shows these cases side by side.
 */
#include "launcher/capture/capture_sample.h"

#include <string>

#include "launcher/servers/builtin_relays.h"

namespace tovrik::launcher {
namespace {

// The host of a built-in relay with another port.
std::string relay_host_port(std::size_t relay, int port) {
  // Only the part from the last colon on is replaced, so ":27019" becomes ":27025" for the first
  // sample row.
  std::string address(kBuiltinRelays[relay].address);
  return address.substr(0, address.rfind(':')) + ":" + std::to_string(port);
}

// The numbers and the three closing flags are positional: swapping two flags still compiles but
// changes what the row shows.
ServerEntry sample_row(std::string id, std::string name, std::string description, std::string address,
                       std::string room_code, std::size_t relay, std::vector<std::string> tags,
                       std::uint32_t ping_ms, std::uint16_t players, std::uint16_t max_players,
                       bool password_required, bool dedicated, bool lua_runtime) {
  ServerEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.description = std::move(description);
  entry.address = std::move(address);
  entry.room_code = std::move(room_code);
  entry.relay_addr = std::string(kBuiltinRelays[relay].address);
  entry.region = std::string(kBuiltinRelays[relay].name);
  entry.version = "v4.2.0";
  entry.tags = std::move(tags);
  entry.ping_ms = ping_ms;
  entry.players = players;
  entry.max_players = max_players;
  entry.public_ = true;
  entry.password_required = password_required;
  entry.dedicated = dedicated;
  entry.lua_runtime = lua_runtime;
  return entry;
}

}  // namespace

std::vector<ServerEntry> capture_sample_servers() {
  // Positions in kBuiltinRelays: reordering that table moves the sample rows to other regions.
  constexpr std::size_t us_west = 0, eu_central = 1;
  std::vector<ServerEntry> rows;
  rows.push_back(sample_row(
      "demo-1", "Coastal Metro Roleplay #1",
      "24/7 dedicated roleplay server running SQLite economy, player garages, custom jobs, and Lua 5.4 "
      "scripted events. Starter $5,000 cash on first join.",
      relay_host_port(us_west, 27025), "", us_west, {"roleplay", "economy", "lua", "garages"}, 26, 24, 32,
      false, true, true));
  rows.push_back(sample_row(
      "demo-2", "Midnight Drift & Stunt Park",
      "High-speed drift tandems, street races, vehicle meets, and automated leaderboard payouts powered by "
      "Lua 5.4 resources.",
      relay_host_port(eu_central, 27026), "", eu_central, {"drift", "racing", "car-meet"}, 84, 18, 32, false,
      true, true));
  // The one row with both an address and a room code, and the only one that needs a password.
  rows.push_back(sample_row(
      "demo-3", "Crew Night Private Sandbox",
      "Password-protected dedicated sandbox for crew events, custom map props, and persistent inventory "
      "testing.",
      relay_host_port(us_west, 27027), "VZY-995", us_west, {"sandbox", "crew", "private"}, 31, 6, 16, true,
      true, true));
  // The address stays empty here: this peer-hosted row is identified by its room code alone.
  rows.push_back(sample_row(
      "demo-4", "Open Highway Cruise (Peer Host)",
      "Casual peer-hosted free-roam lobby with synced traffic, weather, and friendly cruising across the map.",
      "", "JTS-0H0", us_west, {"freeroam", "cruise"}, 38, 5, 8, false, false, false));
  // Players equal the maximum, which makes this the row for the full-server case.
  rows.push_back(sample_row("demo-5", "Full Capacity Chaos Arena",
                            "32/32 full chaos event server with timed mini-games and PvP bounties.",
                            relay_host_port(eu_central, 27028), "", eu_central, {"pvp", "chaos", "events"}, 91,
                            32, 32, false, true, false));
  return rows;
}

std::vector<RelayStatus> capture_sample_relay_statuses() {
  // Matched to the relays by position, so a fourth built-in relay needs a fourth value here or the
  // loop reads past the end.
  constexpr std::uint32_t pings[] = {26, 84, 112};
  std::vector<RelayStatus> statuses;
  for (std::size_t i = 0; i < kBuiltinRelays.size(); ++i) {
    statuses.push_back(RelayStatus{std::string(kBuiltinRelays[i].name), pings[i], true});
  }
  return statuses;
}

}  // namespace tovrik::launcher
