// Server-list rows built from relay listings and lobby records.
#include "launcher/servers/server_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrik::launcher {
namespace {

// Copies the first six bytes as they are, so s must hold at least six. Nothing is validated, which
// lets a test build codes with unprintable bytes.
wire::RoomCode code_of(std::string_view s) {
  wire::RoomCode c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = static_cast<std::uint8_t>(s[i]);
  return c;
}

// The two relays take different paths to a region: a name like EU-Central is the region itself,
// while one starting with "Custom" lets the listing's region code decide.
const RelayEndpoint kEu{"EU-Central", "198.51.100.20:27019"};
const RelayEndpoint kCustom{"Custom 2", "Relay.Example:27019"};

TEST(ServerRows, RoomCodeDisplayForm) {
  EXPECT_EQ(format_room_code(code_of("QX7K2M")), "QX7-K2M");
  // The literal is split because a hex escape runs on through hex digits and would swallow the C
  // and D. With byte 4 zeroed below, the space, 0x7f and 0 each show as a question mark.
  wire::RoomCode odd = code_of("A B\x7f" "CD");
  odd[4] = 0;
  EXPECT_EQ(format_room_code(odd), "A?B-??D");
  // The question marks are escaped because two of them before a dash form a trigraph, which would
  // turn into a tilde where trigraphs are enabled.
  EXPECT_EQ(format_room_code(wire::RoomCode{}), "\?\?\?-\?\?\?");
}

TEST(ServerRows, RegionByRelayNameAndCode) {
  struct Case {
    std::string_view relay;
    std::uint8_t code;
    std::string_view region;
  } cases[] = {
      {"SA-East", 1, "SA-East"},       {"US-West", 255, "US-West"},   {"Custom 1", 1, "US-East"},
      {"Custom 1", 2, "EU-Central"},   {"Custom 1", 3, "South America"}, {"Custom 1", 4, "Asia-Pacific"},
      {"Custom 1", 255, "LAN"},        {"Custom 1", 7, "Custom 1"},   {"Custom 1", 0, "Custom 1"},
      {"Custom 1", 254, "Custom 1"},   {"  ", 254, "Custom"},         {"", 0, "Custom"},
      {"custom 3", 3, "custom 3"},  // only "Custom" in this case counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(region_label(c.relay, c.code), c.region) << c.relay << " / " << int(c.code);
}

TEST(ServerRows, IdsByServerIdThenAddressThenRoomCodeThenName) {
  tvrl::ServerListing with_id;
  // Address and room code are set too, yet the server id wins, written as 16 hex digits padded
  // with zeros.
  with_id.server_id = 255;
  with_id.public_addr = "Play.Example:27025";
  with_id.room_code = code_of("QX7K2M");
  EXPECT_EQ(build_server_row(with_id, kEu, 40).id, "ded:00000000000000ff");

  tvrl::ServerListing by_addr;
  by_addr.name = "By address";
  // The address is trimmed for display but keeps its case; only the id made from it is
  // lower-cased.
  by_addr.public_addr = "  Play.Example:27025 ";
  const ServerEntry addr_row = build_server_row(by_addr, kEu, std::nullopt);
  EXPECT_EQ(addr_row.address, "Play.Example:27025");
  EXPECT_EQ(addr_row.id, "addr:play.example:27025");

  // A lobby record carries neither server id nor address, so the room code identifies it, prefixed
  // with the relay address because the code alone does not name the relay.
  const tvrl::LobbyRecord lobby{code_of("QX7K2M"), 3, 8, 0x40, "Lobby", "Host"};
  const ServerEntry lobby_row = build_server_row(listing_from_lobby(lobby), kCustom, 12);
  EXPECT_EQ(lobby_row.id, "room:Relay.Example:27019:QX7-K2M");
  EXPECT_EQ(lobby_row.room_code, "QX7-K2M");
  EXPECT_EQ(lobby_row.address, "");
  EXPECT_EQ(lobby_row.relay_addr, "Relay.Example:27019");

  tvrl::ServerListing bare;
  bare.name = "Server";
  EXPECT_EQ(build_server_row(bare, kCustom, std::nullopt).id, "srv:Relay.Example:27019:Server");
}

TEST(ServerRows, LobbyRecordRow) {
  const tvrl::LobbyRecord lobby{code_of("ABC234"), 5, 2, 0x40, "Public Lobby", "Host"};
  const tvrl::ServerListing listing = listing_from_lobby(lobby);
  EXPECT_EQ(listing.server_id, 0u);
  // The record's 0x40 is kept and 0x01 added, which is why the row below is both public and
  // password-protected.
  EXPECT_EQ(listing.flags, 0x41);
  EXPECT_EQ(listing.region, 254);

  const ServerEntry row = build_server_row(listing, kEu, 33);
  EXPECT_EQ(row.name, "Public Lobby");
  EXPECT_EQ(row.region, "EU-Central");
  EXPECT_EQ(row.description, "Peer-hosted lobby by Host on EU-Central relay.");
  EXPECT_EQ(row.version, "v4.3.1");
  EXPECT_EQ(row.tags, std::vector<std::string>{"freeroam"});
  EXPECT_EQ(row.players, 5);  // more than the limit: both kept as listed
  EXPECT_EQ(row.max_players, 2);
  EXPECT_EQ(row.ping_ms, 33u);
  EXPECT_TRUE(row.public_);
  EXPECT_TRUE(row.password_required);
  EXPECT_FALSE(row.dedicated);
  EXPECT_FALSE(row.lua_runtime);
}

TEST(ServerRows, DescriptionsWhenTheListingHasNone) {
  struct Case {
    std::uint16_t flags;
    std::string host;
    std::string description;
    std::string expected;
  } cases[] = {
      {0x81, "", "", "Dedicated server listed via South America master relay."},
      {0x81, " Ops ", "", "Dedicated server operated by Ops via South America master relay."},
      {0x01, "", "  ", "Peer-hosted lobby on South America relay."},
      {0x01, "Ann", "", "Peer-hosted lobby by Ann on South America relay."},
      {0x81, "Ops", "  Own words ", "Own words"},
  };
  for (const auto& c : cases) {
    tvrl::ServerListing l;
    l.flags = c.flags;
    l.host_name = c.host;
    l.description = c.description;
    // Code 3 under a "Custom" relay gives the South America in the expected texts.
    l.region = 3;
    EXPECT_EQ(build_server_row(l, RelayEndpoint{"Custom 1", "127.0.0.1:1"}, std::nullopt).description,
              c.expected);
  }
}

TEST(ServerRows, VersionsAndTags) {
  struct VersionCase {
    std::string in, out;
  } versions[] = {{"V4.2.0", "v4.2.0"}, {"4.2", "v4.2"}, {"v", "v"}, {"", "v4.3.1"}, {" v4.3.1 ", "v4.3.1"}};
  for (const auto& c : versions) {
    tvrl::ServerListing l;
    l.version = c.in;
    EXPECT_EQ(build_server_row(l, kEu, std::nullopt).version, c.out) << c.in;
  }

  struct TagCase {
    std::string text;
    std::uint16_t flags;
    std::vector<std::string> tags;
  } tags[] = {
      {"freeroam, economy ,, lua,", 0x81, {"freeroam", "economy", "lua"}},
      {" , ,", 0x81, {"dedicated"}},
      {"", 0x01, {"freeroam"}},
  };
  for (const auto& c : tags) {
    tvrl::ServerListing l;
    l.tags = c.text;
    l.flags = c.flags;
    EXPECT_EQ(build_server_row(l, kEu, std::nullopt).tags, c.tags) << c.text;
  }
}

TEST(ServerRows, FlagsTakeFourBits) {
  tvrl::ServerListing l;
  l.flags = 0x01 | 0x02 | 0x04 | 0x40 | 0x80 | 0x100 | 0x8000;
  ServerEntry row = build_server_row(l, kEu, std::nullopt);
  EXPECT_TRUE(row.public_ && row.password_required && row.dedicated && row.lua_runtime);
  // These bits were also set above; alone they must turn on none of the four properties.
  l.flags = 0x02 | 0x04 | 0x8000;
  row = build_server_row(l, kEu, std::nullopt);
  EXPECT_FALSE(row.public_ || row.password_required || row.dedicated || row.lua_runtime);
}

}  // namespace
}  // namespace tovrik::launcher
