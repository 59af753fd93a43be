// The nesting bound of server.toml and resource.toml: what counts as a level,
// what does not, and that both readers refuse a deep document with an error
// instead of handing it to the TOML reader.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <string>

#include "server/config.h"
#include "server/lua/resources.h"
#include "server/toml_nesting.h"

using namespace tovrik;

namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// "a.a.a" with n parts.
std::string dotted(int n) {
  std::string out = "a";
  for (int i = 1; i < n; ++i) out += ".a";
  return out;
}

std::string arrays(int n) { return repeat("[", n) + "1" + repeat("]", n); }
std::string inline_tables(int n) { return repeat("{a=", n) + "1" + repeat("}", n); }

struct Case {
  std::string name;
  std::string text;
  bool too_deep;
};

}  // namespace

TEST(TomlNesting, CountsHeadersKeysArraysAndInlineTablesButNotTexts) {
  const int max = kMaxTomlNesting;
  const Case cases[] = {
      {"header at the bound", "[" + dotted(max - 1) + "]\nx = 1\n[" + dotted(max) + "]\n", false},
      {"header past the bound", "[" + dotted(max + 1) + "]\n", true},
      {"array-of-tables header", "[[" + dotted(max + 1) + "]]\n", true},
      {"dotted key", dotted(max + 1) + " = 1\n", true},
      {"dotted key under a header adds up", "[" + dotted(40) + "]\n" + dotted(25) + " = 1\n", true},
      {"the same key under a shallow header", "[" + dotted(30) + "]\n" + dotted(25) + " = 1\n", false},
      {"arrays at the bound", "x = " + arrays(max - 1) + "\n", false},
      {"arrays past the bound", "x = " + arrays(max) + "\n", true},
      {"arrays over lines with comments", "x = [ # [[[[\n" + repeat("[\n", max) + "1" + repeat("]\n", max) + "]\n", true},
      {"inline tables past the bound", "x = " + inline_tables(max) + "\n", true},
      {"dotted keys inside inline tables", "x = {" + dotted(max) + " = 1}\n", true},
      {"inline tables at the bound", "x = " + inline_tables(max - 1) + "\n", false},
      {"siblings do not add up", "x = {a = [[1]], b = [[1]]}\ny = [" + repeat("[[1]], ", 200) + "[1]]\n" +
                                     "z = {" + dotted(40) + " = 1, b." + dotted(40) + " = 2}\n", false},
      {"brackets in strings", "x = \"" + repeat("[{", 500) + "\"\ny = '" + repeat("[", 500) + "'\n", false},
      {"brackets in multi-line strings", "x = \"\"\"\n" + repeat("[\"", 500) + "\n\"\"\"\ny = '''" +
                                             repeat("[[", 300) + "'''\n", false},
      {"brackets in comments", "# " + repeat("[", 500) + "\nx = 1 # " + repeat("{", 500) + "\n", false},
      {"dots in quoted keys", "[\"" + dotted(500) + "\"]\n'" + dotted(500) + "' = 1\n", false},
      {"escaped quote in a string", "x = \"\\\"" + repeat("[", 100) + "\"\n", false},
      {"the template", server_config_template(), false},
  };
  for (const Case& c : cases) {
    const bool found = find_toml_nesting_beyond(c.text).has_value();
    EXPECT_EQ(found, c.too_deep) << c.name;
    // What passes is what the reader can take: a valid document stays valid.
    if (!c.too_deep) {
      EXPECT_NO_THROW((void)toml::parse(c.text)) << c.name;
    }
  }
}

TEST(TomlNesting, NamesThePlaceWhereTheDocumentGoesTooDeep) {
  auto at = find_toml_nesting_beyond("name = \"x\"\n\n  [" + dotted(100) + "]\n");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->line, 3u);
  EXPECT_EQ(at->column, 3u);
  at = find_toml_nesting_beyond("x = [\n  1,\n  " + arrays(80) + "]\n");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->line, 3u);
  // The bracket that opens the 65th level.
  EXPECT_EQ(at->column, 3u + 62u);
}

// The document of the fault: a header 50,000 levels deep, 100 KB.
TEST(TomlNesting, BothReadersRefuseADeepDocumentBeforeParsing) {
  const std::string deep = "[" + dotted(50'000) + "]\n";
  auto config = parse_server_config(deep, "server.toml");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().chain(), cat(kTomlTooDeep, " at line 1, column 1"));

  auto manifest = lua::parse_resource_manifest("name = \"deep\"\nx = " + arrays(50'000), "resource.toml");
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error().chain(), cat(kTomlTooDeep, " (line 2, column 68)"));

  // A shallow manifest reads as before.
  auto fine = lua::parse_resource_manifest("name = \"fine\"\nx = " + arrays(10), "resource.toml");
  ASSERT_TRUE(fine.ok()) << fine.error().chain();
  EXPECT_EQ(fine->name, "fine");
}

// Broken documents are the TOML reader's to refuse; the scan itself must get
// through them, whatever their shape, without going deeper on the stack than
// the levels it counts. A key with no name adds no level.
TEST(TomlNesting, BrokenDocumentsAreScannedWithoutRecursingOnThem) {
  const std::string nameless = "x = " + repeat("{=", 400'000) + "\n";
  EXPECT_FALSE(find_toml_nesting_beyond(nameless).has_value());
  auto config = parse_server_config(nameless, "server.toml");
  EXPECT_FALSE(config.ok());
  auto manifest = lua::parse_resource_manifest("name = \"broken\"\n" + nameless, "resource.toml");
  EXPECT_FALSE(manifest.ok());
}
