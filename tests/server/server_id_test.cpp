/*
 * Pins derive_server_id: a non-zero configured id comes back unchanged, while 0 makes the id
 * depend on the name, bind address and public address, with fixed expected values.
 */
#include "server/net/server_id.h"

#include <gtest/gtest.h>

namespace tovrik {
namespace {

TEST(ServerId, ConfiguredOrDerived) {
  struct Case {
    std::uint64_t configured;
    const char* name;
    const char* bind;
    const char* public_addr;
    std::uint64_t id;
  } cases[] = {
      {0, "Test", "0.0.0.0:27025", "", 12457952733508001012ULL},
      {0, "Tovrik Dedicated Server", "0.0.0.0:27025", "play.example.org:27025", 17761758831273773473ULL},
      {42, "Test", "0.0.0.0:27025", "", 42},
      {0xFFFFFFFFFFFFFFFFULL, "", "", "", 0xFFFFFFFFFFFFFFFFULL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(derive_server_id(c.configured, c.name, c.bind, c.public_addr), c.id) << c.name;
}

TEST(ServerId, SeparatorsKeepFieldsApart) {
  // Moving a character from one field into the next changes the id.
  EXPECT_NE(derive_server_id(0, "ab", "c", ""), derive_server_id(0, "a", "bc", ""));
  // Plain joining would give "ab" on both sides here, and "abc" on both above, so the ids would be
  // equal.
  EXPECT_NE(derive_server_id(0, "a", "", "b"), derive_server_id(0, "a", "b", ""));
}

}  // namespace
}  // namespace tovrik
