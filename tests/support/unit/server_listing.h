// A master relay's listing of one server, for what a fake relay serves:
//
//   server_listing({.id = 0xA1, .name = "Alpha", .flags = tvrl::kListingDedicated, .players = 12})
//
// The always-set flag bit is added to `flags`; a field not named is as a
// plain listing on the LAN has it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "proto/tvrl.h"

namespace tovrik::testing {

struct ListingFields {
  std::uint64_t id = 0;
  std::string name{};
  std::string description{};
  std::uint16_t flags = 0;
  std::uint16_t players = 0;
  std::uint16_t max_players = 16;
  std::uint8_t region = tvrl::kRegionLan;
  std::string tags{};
  std::string addr{};  // the public address, "" for none
  std::string version = "4.3.1";
};

inline tvrl::ServerListing server_listing(ListingFields f) {
  tvrl::ServerListing l;
  l.server_id = f.id;
  l.flags = static_cast<std::uint16_t>(tvrl::kListingAlwaysSet | f.flags);
  l.players = f.players;
  l.max_players = f.max_players;
  l.region = f.region;
  l.name = std::move(f.name);
  l.description = std::move(f.description);
  l.tags = std::move(f.tags);
  l.public_addr = std::move(f.addr);
  l.version = std::move(f.version);
  return l;
}

}  // namespace tovrik::testing
