// The Servers tab's filter chips and search over the server list.
#include "launcher/servers/server_filter.h"

#include <optional>

#include "launcher/servers/visible_servers.h"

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

Ids visible_ids(const VisibleServers& view, const std::vector<ServerEntry>& list) {
  Ids out;
  for (std::size_t place : view.rows()) out.push_back(list[place].id);
  return out;
}

TEST(VisibleServers, WorkedOutAgainOnlyWhenTheListTheChipOrTheSearchChanges) {
  auto list = sample();
  VisibleServers view;
  std::uint64_t version = 1;
  view.update(list, version, ServerFilter::All, "");
  EXPECT_EQ(visible_ids(view, list), (Ids{"ded:a", "room:relay:QX7-K2M", "srv:x:Empty"}));
  for (int frame = 0; frame < 5; ++frame) view.update(list, version, ServerFilter::All, "");
  EXPECT_EQ(view.computed(), 1u);

  // Each change is seen at once, and the rows are those of the filter.
  struct Step {
    ServerFilter filter;
    const char* query;
    bool new_list;
    Ids expected;
  } steps[] = {
      {ServerFilter::Dedicated, "", false, {"ded:a"}},
      {ServerFilter::Dedicated, "", false, {"ded:a"}},
      {ServerFilter::All, "e", false, {"ded:a", "room:relay:QX7-K2M", "srv:x:Empty"}},
      {ServerFilter::All, "em", false, {"srv:x:Empty"}},
      {ServerFilter::All, "em", true, {"srv:x:Empty", "srv:y"}},
      {ServerFilter::HasSpace, "", false, {"ded:a", "srv:x:Empty", "srv:y"}},
  };
  for (const Step& step : steps) {
    if (step.new_list) {
      list.push_back(entry("srv:y", "Emerald"));
      ++version;
    }
    view.update(list, version, step.filter, step.query);
    view.update(list, version, step.filter, step.query);
    EXPECT_EQ(visible_ids(view, list), step.expected) << int(step.filter) << " '" << step.query << "'";
    EXPECT_EQ(visible_ids(view, list), ids(filter_server_entries(list, step.filter, step.query)));
  }
  EXPECT_EQ(view.computed(), 6u);  // the repeated Dedicated step computed nothing

  // The selected entry is found among the visible rows: the first with its id.
  list.push_back(entry("srv:y", "Emerald copy"));
  ++version;
  view.update(list, version, ServerFilter::All, "");
  ASSERT_TRUE(view.find(list, "srv:y"));
  EXPECT_EQ(list[view.rows()[*view.find(list, "srv:y")]].name, "Emerald");
  EXPECT_FALSE(view.find(list, "gone"));
  view.update(list, version, ServerFilter::Dedicated, "");
  EXPECT_FALSE(view.find(list, "srv:y"));
  EXPECT_EQ(view.find(list, "ded:a"), std::optional<std::size_t>(0));
}

TEST(ServerFilter, CountsOverTheWholeList) {
  const auto list = sample();
  const ServerFilterCounts counts = count_server_entries(list);
  EXPECT_EQ(counts.all, 3u);
  EXPECT_EQ(counts.has_space, 2u);
  EXPECT_EQ(counts.no_password, 2u);
  EXPECT_EQ(counts.dedicated, 1u);
  EXPECT_EQ(counts.players, 19u);
  // The players of a long list add up past what 32 bits hold.
  std::vector<ServerEntry> crowded(70000, sample()[1]);
  for (auto& e : crowded) e.players = 65535;
  EXPECT_EQ(count_server_entries(crowded).players, 70000ull * 65535ull);
}

}  // namespace
}  // namespace tovrik::launcher
