// The Servers tab's filter chips and search over the server list.
#include "launcher/server_filter.h"

#include <gtest/gtest.h>

namespace tovrik::launcher {
namespace {

ServerEntry entry(std::string id, std::string name) {
  ServerEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.max_players = 16;
  return e;
}

std::vector<ServerEntry> sample() {
  std::vector<ServerEntry> list;
  ServerEntry a = entry("ded:a", "Alpha Freeroam");
  a.description = "Economy and races";
  a.region = "EU-Central";
  a.address = "Play.Example:27025";
  a.tags = {"freeroam", "Lua-Scripts"};
  a.version = "v4.3.1";
  a.relay_addr = "198.51.100.20:27019";
  a.dedicated = true;
  a.players = 3;
  list.push_back(a);
  ServerEntry b = entry("room:relay:QX7-K2M", "\xc3\x89toile Lobby");  // "Étoile Lobby"
  b.room_code = "QX7-K2M";
  b.region = "US-West";
  b.password_required = true;
  b.players = 16;
  list.push_back(b);
  ServerEntry c = entry("srv:x:Empty", "Empty");
  c.max_players = 0;  // counts as one
  list.push_back(c);
  return list;
}

std::vector<std::string> ids(const std::vector<const ServerEntry*>& rows) {
  std::vector<std::string> out;
  for (const auto* r : rows) out.push_back(r->id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(ServerFilter, ChipsAndSearch) {
  const auto list = sample();
  struct Case {
    ServerFilter filter;
    std::string query;  // as the central panel hands it over: trimmed, ASCII lower case
    Ids expected;
  } cases[] = {
      {ServerFilter::All, "", {"ded:a", "room:relay:QX7-K2M", "srv:x:Empty"}},
      {ServerFilter::HasSpace, "", {"ded:a", "srv:x:Empty"}},
      {ServerFilter::NoPassword, "", {"ded:a", "srv:x:Empty"}},
      {ServerFilter::Dedicated, "", {"ded:a"}},
      {ServerFilter::All, "eu", {"ded:a"}},            // region
      {ServerFilter::All, "races", {"ded:a"}},         // description
      {ServerFilter::All, "play.example", {"ded:a"}},  // address
      {ServerFilter::All, "qx7-k2m", {"room:relay:QX7-K2M"}},
      {ServerFilter::All, "lua-s", {"ded:a"}},  // one tag
      {ServerFilter::All, "v4.3", {}},          // version is not searched
      {ServerFilter::All, "ded:", {}},          // nor the id
      {ServerFilter::All, "198.51", {}},        // nor the relay address
      {ServerFilter::All, "\xc3\xa9toile", {}},  // no case folding outside ASCII
      {ServerFilter::All, "\xc3\x89toile", {"room:relay:QX7-K2M"}},
      {ServerFilter::All, "e", {"ded:a", "room:relay:QX7-K2M", "srv:x:Empty"}},
      {ServerFilter::Dedicated, "lobby", {}},
      {ServerFilter::All, "alpha freeroam!", {}},  // longer than any text it could be in
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(filter_server_entries(list, c.filter, c.query)), c.expected)
        << int(c.filter) << " '" << c.query << "'";
  }

  // With max_players 0, one player is a full server.
  auto full = list;
  full[2].players = 1;
  EXPECT_EQ(ids(filter_server_entries(full, ServerFilter::HasSpace, "")), Ids{"ded:a"});
}

TEST(ServerFilter, CopiesMadeAnewIntoKeptStorage) {
  auto list = sample();
  std::vector<ServerEntry> visible;
  copy_passing_entries(list, ServerFilter::All, "", visible);
  ASSERT_EQ(visible.size(), 3u);
  copy_passing_entries(list, ServerFilter::All, "empty", visible);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].id, "srv:x:Empty");
  EXPECT_EQ(visible[0].max_players, 0);
  list[0].name = "Renamed";
  list[0].tags = {"one"};
  copy_passing_entries(list, ServerFilter::All, "", visible);
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(visible[0].name, "Renamed");
  EXPECT_EQ(visible[0].tags, std::vector<std::string>{"one"});
  EXPECT_EQ(visible[2].id, "srv:x:Empty");
  list[0].name = "Again";
  EXPECT_EQ(visible[0].name, "Renamed");  // a copy, not a view
}

}  // namespace
}  // namespace tovrik::launcher
