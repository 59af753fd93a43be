/*
 * Turns a relay's listings into rows for the server browser, filling gaps with default texts.
 * Lobbies first pass through listing_from_lobby, so both kinds share build_server_row. That
 * function fills the row in a fixed order, because the description uses the finished region and
 * the id uses the finished address, room code and name.
 */
#include "launcher/servers/server_rows.h"

#include <cstdio>
#include <vector>

#include "proto/text.h"
#include "proto/version.h"

namespace tovrik::launcher {
namespace {

constexpr std::uint8_t kLobbyRegionCode = 254;

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// The listing's own description wins; otherwise a sentence is made from the dedicated flag, the
// host name if there is one, and the region.
std::string row_description(const tvrl::ServerListing& listing, const std::string& region) {
  std::string description = trimmed(listing.description);
  if (!description.empty()) return description;
  const std::string host = trimmed(listing.host_name);
  const bool dedicated = (listing.flags & tvrl::kListingDedicated) != 0;
  if (dedicated) {
    if (host.empty()) return "Dedicated server listed via " + region + " master relay.";
    return "Dedicated server operated by " + host + " via " + region + " master relay.";
  }
  if (host.empty()) return "Peer-hosted lobby on " + region + " relay.";
  return "Peer-hosted lobby by " + host + " on " + region + " relay.";
}

std::string row_version(std::string_view version) {
  std::string_view v = text::trim(version);
  if (v.empty()) v = kVersion;
  // Drops one leading v of either case before adding a lower-case one: "V4.3.1" and "4.3.1" both
  // give "v4.3.1".
  if (v.front() == 'v' || v.front() == 'V') v.remove_prefix(1);
  std::string out = "v";
  out.append(v);
  return out;
}

std::vector<std::string> row_tags(std::string_view tags, bool dedicated) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = tags.find(',', start);
    // After the last comma the count is npos, which takes the rest of the text. " pvp, ,race"
    // gives "pvp" and "race"; the blank piece is dropped.
    const std::string piece = trimmed(tags.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (out.empty()) out.emplace_back(dedicated ? "dedicated" : "freeroam");
  return out;
}

// Uses the strongest identity available. The relay's address is part of the room and name forms,
// so equal room codes on two relays give different ids, whereas a server id or public address
// gives the same id on both.
std::string row_id(const tvrl::ServerListing& listing, const ServerEntry& row, const RelayEndpoint& relay) {
  if (listing.server_id != 0) {
    // Sixteen hex digits and the terminating zero: id 255 becomes "ded:00000000000000ff".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(listing.server_id));
    return std::string("ded:") + hex;
  }
  if (!row.address.empty()) return "addr:" + text::ascii_lower(row.address);
  if (!row.room_code.empty()) return "room:" + relay.address + ":" + row.room_code;
  return "srv:" + relay.address + ":" + row.name;
}

}  // namespace

tvrl::ServerListing listing_from_lobby(const tvrl::LobbyRecord& lobby) {
  tvrl::ServerListing listing;
  // Zero makes row_id pass over the "ded:" form, so a lobby is identified by its room code when it
  // has one.
  listing.server_id = 0;
  listing.room_code = lobby.room_code;
  listing.flags = static_cast<std::uint16_t>(lobby.flags | tvrl::kListingAlwaysSet);
  listing.players = lobby.players;
  listing.max_players = lobby.max_players;
  listing.region = kLobbyRegionCode;
  listing.name = lobby.name;
  listing.host_name = lobby.host_name;
  return listing;
}

std::string region_label(std::string_view relay_name, std::uint8_t region_code) {
  // Any name that begins with "Custom", case included, counts as custom, which covers names such
  // as "Custom 2".
  const bool custom = relay_name.substr(0, 6) == "Custom";
  if (!custom && !is_blank(relay_name)) return std::string(relay_name);
  switch (region_code) {
    case 1: return "US-East";
    case 2: return "EU-Central";
    case 3: return "South America";
    case 4: return "Asia-Pacific";
    case 255: return "LAN";
    // These two codes name no region, so the relay's name stands in, or "Custom" when that is
    // blank.
    case 0:
    case kLobbyRegionCode: return is_blank(relay_name) ? "Custom" : std::string(relay_name);
    default: return std::string(relay_name);
  }
}

std::string format_room_code(const wire::RoomCode& code) {
  std::string out;
  out.reserve(7);
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 3) out.push_back('-');
    const std::uint8_t b = code[i];
    out.push_back(b >= 33 && b <= 126 ? static_cast<char>(b) : '?');
  }
  return out;
}

ServerEntry build_server_row(const tvrl::ServerListing& listing, const RelayEndpoint& relay,
                             std::optional<std::uint32_t> ping_ms) {
  ServerEntry row;
  row.name = trimmed(listing.name);
  row.address = trimmed(listing.public_addr);
  // A code can be present and still be the "none" value; the row's text then stays empty, and
  // row_id does not use it.
  if (listing.room_code && !wire::is_room_code_none(*listing.room_code))
    row.room_code = format_room_code(*listing.room_code);
  row.region = region_label(relay.name, listing.region);
  row.description = row_description(listing, row.region);
  row.version = row_version(listing.version);
  const bool dedicated = (listing.flags & tvrl::kListingDedicated) != 0;
  row.tags = row_tags(listing.tags, dedicated);
  row.id = row_id(listing, row, relay);
  row.relay_addr = relay.address;
  row.ping_ms = ping_ms;
  row.players = listing.players;
  row.max_players = listing.max_players;
  row.public_ = (listing.flags & tvrl::kListingAlwaysSet) != 0;
  row.password_required = (listing.flags & tvrl::kListingPassword) != 0;
  row.dedicated = dedicated;
  row.lua_runtime = (listing.flags & tvrl::kListingLuaResources) != 0;
  return row;
}

}  // namespace tovrik::launcher
