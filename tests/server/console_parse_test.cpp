/*
 * Checks how a line typed at the server console becomes a ConsoleCommand, or nothing when the line
 * is blank, unknown or incomplete. The large table compares whole commands, including default
 * reasons and the handling of text after the last argument. Two smaller tests look closer at
 * trimming with Unicode spaces and at session ids, which have a parser of their own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/console.h"

namespace tovrik {
namespace {

using C = ConsoleCommand;

// An empty expected value means that the line must give no command at all.
struct ParseCase {
  std::string line;
  std::optional<ConsoleCommand> expected;
};

// Used only for failure messages; the comparison itself uses the commands. Ban and BanIp share one
// text, as do Op and Deop, and commands without fields print as "tag", so two different commands
// can look alike in the output.
std::string describe(const std::optional<ConsoleCommand>& c) {
  if (!c) return "none";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The branches must be if constexpr, because v.text exists only in some of the types and a
        // plain if would not compile for the others.
        if constexpr (std::is_same_v<T, C::Say>) return "Say{" + v.text + "}";
        else if constexpr (std::is_same_v<T, C::Kick>)
          return "Kick{" + std::to_string(v.session_id) + ", " + v.reason + "}";
        else if constexpr (std::is_same_v<T, C::Ban> || std::is_same_v<T, C::BanIp>)
          return "Ban/BanIp{" + v.target + ", " + v.reason + "}";
        else if constexpr (std::is_same_v<T, C::UnbanIp>) return "UnbanIp{" + v.ip + "}";
        else if constexpr (std::is_same_v<T, C::Op> || std::is_same_v<T, C::Deop>) return "Op/Deop{" + v.target + "}";
        else return "tag";
      },
      c->command);
}

TEST(ConsoleParseTest, LinesBecomeCommands) {
  // White space around the arguments is dropped, but inside the tail it stays: "   KICK   7
  // spamming   in   chat   " gives session 7 and "spamming   in   chat". Session ids go up to
  // 4294967295, and the next number gives no command instead of wrapping to 0. The target of banip
  // may be a name such as Bob, so it is not checked as an address here.
  const std::vector<ParseCase> cases = {
      // Blank lines.
      {"", std::nullopt},
      {" \t \r\n", std::nullopt},
      {"\u3000\u00A0", std::nullopt},
      // Words match whole, in any ASCII case; the rest is ignored where unused.
      {"status", C{C::Status{}}},
      {"STATUS", C{C::Status{}}},
      {"status of everything", C{C::Status{}}},
      {"stat", std::nullopt},
      {"help", std::nullopt},
      {"kicks 7", std::nullopt},
      {"players", C{C::Players{}}},
      {"LiSt\r\n", C{C::Players{}}},
      {"reload now", C{C::Reload{}}},
      {"stop", C{C::Stop{}}},
      {"Quit", C{C::Stop{}}},
      {"exit please\n", C{C::Stop{}}},
      {"\u00A0STOP\u2003", C{C::Stop{}}},
      // say keeps inner white space and needs text.
      {"say", std::nullopt},
      {"say   \t", std::nullopt},
      {"broadcast hello  world", C{C::Say{"hello  world"}}},
      {"SAY  \t hi there \t ", C{C::Say{"hi there"}}},
      // kick: a session id, reason = the tail or the default.
      {"kick 7", C{C::Kick{7, "Kicked by console"}}},
      {"   KICK   7   spamming   in   chat   ", C{C::Kick{7, "spamming   in   chat"}}},
      {"kick +7", C{C::Kick{7, "Kicked by console"}}},
      {"kick 0", C{C::Kick{0, "Kicked by console"}}},
      {"kick 4294967295 bye", C{C::Kick{4294967295u, "bye"}}},
      {"kick 007", C{C::Kick{7, "Kicked by console"}}},
      {"kick -7", std::nullopt},
      {"kick 7x", std::nullopt},
      {"kick +", std::nullopt},
      {"kick ++7", std::nullopt},
      {"kick 4294967296", std::nullopt},
      {"kick 99999999999999999999999", std::nullopt},
      {"kick", std::nullopt},
      {"kick \u0667", std::nullopt},  // a non-ASCII digit
      // ban / banip with their default reasons.
      {"ban", std::nullopt},
      {"ban Alice", C{C::Ban{"Alice", "Banned by console"}}},
      {"ban Alice griefing again", C{C::Ban{"Alice", "griefing again"}}},
      {"banip", std::nullopt},
      {"banip 10.0.0.5", C{C::BanIp{"10.0.0.5", "IP banned by console"}}},
      {"BANIP Bob  alt account ", C{C::BanIp{"Bob", "alt account"}}},
      // One-target commands ignore the tail.
      {"unbanip", std::nullopt},
      {"unbanip 2001:db8::1 extra", C{C::UnbanIp{"2001:db8::1"}}},
      {"op Alice Bob", C{C::Op{"Alice"}}},
      {"op", std::nullopt},
      {"deop\tÉlodie", C{C::Deop{"Élodie"}}},
      {"deop", std::nullopt},
  };
  for (const ParseCase& tc : cases) {
    // Two empty optionals compare equal, so the rows that expect no command need no separate
    // check.
    auto got = parse_console_line(tc.line);
    EXPECT_EQ(got, tc.expected) << "line '" << tc.line << "': got " << describe(got) << ", want "
                                << describe(tc.expected);
  }
}

TEST(ConsoleParseTest, ParsedTextsAreTrimmedAndNonEmpty) {
  // The last line has no ASCII space at all, so U+3000 must separate words as well as be trimmed.
  // In the second, the spaces around each no-break space must not end up in the target or the
  // reason.
  for (const char* line : {"say \u2028 x \u2029", "ban \u00A0 u \u00A0 r \u00A0", "banip\u3000ip\u3000\u3000why"}) {
    auto got = parse_console_line(line);
    // The visit below dereferences the result, so a missing command has to stop the test here.
    ASSERT_TRUE(got.has_value()) << line;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, C::Say>) {
            EXPECT_EQ(v.text, "x");
          }
          if constexpr (std::is_same_v<T, C::Ban>) {
            EXPECT_EQ(v.target, "u");
            EXPECT_EQ(v.reason, "r");
          }
          if constexpr (std::is_same_v<T, C::BanIp>) {
            EXPECT_EQ(v.target, "ip");
            EXPECT_EQ(v.reason, "why");
          }
        },
        got->command);
  }
}

TEST(ConsoleParseTest, SessionIds) {
  // An empty pair of braces means no id. The whole text must be decimal digits after at most one
  // plus sign, so "0x10" and "1e3" fail instead of giving 0 and 1. This function does not trim, so
  // " 1" fails here although "kick   7" works as a line.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"0", 0u},          {"+0", 0u},       {"42", 42u},        {"+4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},         {"+", {}},          {"-1", {}},
      {" 1", {}},         {"1 ", {}},       {"0x10", {}},       {"1e3", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_session_id(text), want) << "'" << text << "'";
}

}  // namespace
}  // namespace tovrik
