/*
 * Pins down the console's text handling: how names and addresses typed by an operator are matched,
 * and the exact layout of the status and player lines. The matching tests run tables of inputs and
 * print the failing input; the formatting test compares whole strings, so a changed space or
 * bracket fails it.
 */
#include "server/net/console_exec.h"

#include <gtest/gtest.h>

#include "proto/text.h"

using namespace tovrik;

TEST(ConsoleMatching, NamesCompareIgnoringAsciiCaseOnly) {
  // The second bytes of the two accented letters, 0x89 and 0xA9, also differ by 32, so folding by
  // that bit alone would wrongly make them equal.
  struct Case { std::string a, b; bool equal; } cases[] = {
      {"Alice", "alice", true},
      {"ALICE", "aLiCe", true},
      {"alice", "alice ", false},
      {"", "", true},
      {"\xC3\x89mile", "\xC3\xA9mile", false},  // non-ASCII letters are not folded
      {"\xC3\x89mile", "\xC3\x89MILE", true},
      {"a[", "A{", false},                      // '[' and '{' are 32 apart but no letters
  };
  for (const auto& c : cases) EXPECT_EQ(text::equal_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;

  std::vector<std::string> admins = {"Bob", "0123abcd", "ALICE", "carol", "alice"};
  EXPECT_TRUE(contains_name_ignore_case(admins, "bob"));
  EXPECT_FALSE(contains_name_ignore_case(admins, "bo"));
  // Both spellings of Alice go, the identifier matches despite its capitals, and the remaining
  // entries keep their order.
  remove_names_ignore_case(admins, "Alice", "0123ABCD");
  EXPECT_EQ(admins, (std::vector<std::string>{"Bob", "carol"}));
}

TEST(ConsoleMatching, IpTextsComeOutInTheirStandardForm) {
  // The last entry passes its length of 9 explicitly to keep the NUL and the "x"; read as a C
  // string it would look like a valid 1.2.3.4.
  struct Case { std::string in; std::optional<std::string> out; } cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"0.0.0.0", "0.0.0.0"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"::FFFF:1.2.3.4", "::ffff:1.2.3.4"},
      {"01.2.3.4", std::nullopt},       // octet with a leading zero
      {"1.2.3", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"1.2.3.4:27025", std::nullopt},
      {"Bob", std::nullopt},
      {"", std::nullopt},
      {std::string("1.2.3.4\0x", 9), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_ip_text(c.in), c.out) << c.in;
}

TEST(ConsoleFormatting, StatusLineAndPlayerRows) {
  auto v4 = platform::SocketAddr::parse("0.0.0.0:27025");
  auto v6 = platform::SocketAddr::parse("[::]:4000");
  ASSERT_TRUE(v4 && v6);
  EXPECT_EQ(format_status_line("My Server", *v4, 0, 32, 0, {}),
            "[status] 'My Server' addr=0.0.0.0:27025 players=0/32 ws_auth=0 resources=[]");
  EXPECT_EQ(format_status_line("x", *v6, 2, 16, 3, {"core", "race"}),
            "[status] 'x' addr=[::]:4000 players=2/16 ws_auth=3 resources=[core, race]");

  PlayerListingRow row;
  row.id = 3;
  row.player_uid = "0123456789abcdef0123456789abcdef";
  row.display_name = "Ann";
  row.role = "admin";
  row.cash = -5;
  row.bank = 1200;
  row.x = 1.25f;
  row.y = -0.04f;
  row.z = 100.0f;
  // One decimal is printed: 1.25 is an exact tie and goes to the even digit, 1.2, while -0.04
  // rounds to zero but keeps its sign.
  EXPECT_EQ(format_player_row(row),
            "  id=3 uid=0123456789abcdef0123456789abcdef name='Ann' role=admin cash=$-5 "
            "bank=$1200 pos=(1.2,-0.0,100.0)");
}
