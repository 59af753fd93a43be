/*
 * Pins the byte layout of join requests and join replies against datagrams built by hand at fixed
 * offsets. Requests are only decoded: decode_join_request gives a value, or nothing when the
 * datagram is refused. Replies are only encoded: join_capabilities folds three settings into one
 * byte, and encode_join_reply decides from that byte and the status whether it goes on the wire.
 */
#include "proto/admission.h"

#include <gtest/gtest.h>

#include "tests/support/unit/golden.h"

using namespace tovrik;
using tovrik::testing::Golden;
using tovrik::testing::save_seed;
using tvsa::JoinReply;
using tvsa::JoinRequest;

namespace {

const std::string kUid = "0123456789abcdef0123456789abcdef";

// A join request laid out by hand: header, join_mode, 5 reserved bytes,
// digest, the two lengths, then the two texts.
Golden join_request(std::uint8_t mode, std::uint8_t uid_len, std::uint8_t name_len,
                    std::string_view uid, std::string_view name) {
  // The declared lengths are independent of the texts, so a case can announce more bytes than it
  // carries. The name is placed by the real size of uid, not by uid_len.
  Golden g;
  g.str(0, "TVSA").u8(4, 1).u8(5, 1).u8(6, mode);
  g.raw(7, {0xDE, 0xAD, 0xBE, 0xEF, 0x55});  // reserved: never read
  g.u64(12, 0x1122334455667788ull).u8(20, uid_len).u8(21, name_len);
  g.str(22, uid).str(22 + uid.size(), name);
  return g;
}

}  // namespace

TEST(JoinRequest, DecodesTheGoldenRequest) {
  // The request proper is 22 + 32 + 5 = 59 bytes, so the extra text starts at offset 59, past both
  // declared lengths.
  Golden g = join_request(2, 32, 5, kUid, "Alice");
  g.str(g.size(), "trailing bytes are ignored");
  save_seed("fuzz_join_request", "golden", g);
  auto req = tvsa::decode_join_request(g.bytes());
  ASSERT_TRUE(req);
  EXPECT_EQ(*req, (JoinRequest{2, 0x1122334455667788ull, kUid, "Alice"}));
}

TEST(JoinRequest, LengthsModesAndTexts) {
  struct Case {
    const char* what;
    Golden datagram;
    std::optional<JoinRequest> expect;
  };
  const std::string uid64(64, 'a');
  const std::string name23(23, 'n');
  const std::uint64_t d = 0x1122334455667788ull;
  // Most cases come in pairs around a limit: 22 bytes at least and 1200 at most, uid_len up to 64,
  // name_len up to 23, join_mode up to 3. A mode above the limit falls back to 0, while a length
  // above it refuses the datagram. In the lossy case the strings get explicit sizes so that zero
  // bytes survive: the uid is cut to "ab" at its third byte, and the seventh byte of the name is
  // the literal's own terminating zero.
  std::vector<Case> cases = {
      {"22 bytes, both texts empty", join_request(0, 0, 0, "", ""), JoinRequest{0, d, "", ""}},
      {"21 bytes", join_request(0, 0, 0, "", "").resize(21), std::nullopt},
      {"uid_len 64", join_request(1, 64, 0, uid64, ""), JoinRequest{1, d, uid64, ""}},
      {"uid_len 65", join_request(1, 65, 0, uid64 + "a", ""), std::nullopt},
      {"name_len 23", join_request(1, 0, 23, "", name23), JoinRequest{1, d, "", name23}},
      {"name_len 24", join_request(1, 0, 24, "", name23 + "n"), std::nullopt},
      {"join_mode 3 stays", join_request(3, 1, 1, "u", "n"), JoinRequest{3, d, "u", "n"}},
      {"join_mode 4 reads as 0", join_request(4, 1, 1, "u", "n"), JoinRequest{0, d, "u", "n"}},
      {"join_mode 255 reads as 0", join_request(255, 1, 1, "u", "n"), JoinRequest{0, d, "u", "n"}},
      {"uid runs past the end", join_request(0, 10, 0, "short", ""), std::nullopt},
      {"name runs past the end", join_request(0, 1, 5, "u", "abcd"), std::nullopt},
      {"texts cut at zero, lossy, trimmed",
       join_request(0, 6, 7, std::string("ab\0cd ", 6), std::string(" x\xFFy  ", 7)),
       JoinRequest{0, d, "ab", "x\xEF\xBF\xBDy"}},
      {"1200 bytes", join_request(0, 1, 1, "u", "n").resize(1200), JoinRequest{0, d, "u", "n"}},
      {"1201 bytes", join_request(0, 1, 1, "u", "n").resize(1201), std::nullopt},
      {"wrong magic", join_request(0, 0, 0, "", "").str(0, "TVSB"), std::nullopt},
      {"version 2", join_request(0, 0, 0, "", "").u8(4, 2), std::nullopt},
      {"type 2", join_request(0, 0, 0, "", "").u8(5, 2), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvsa::decode_join_request(c.datagram.bytes()), c.expect) << c.what;
  }
}

TEST(JoinReply, CapabilityByteFollowsTheTextOnlyWhenSetAndAdmitted) {
  // status 1, text_len 12, session 7, max_players 32, "Connected to", [capabilities]
  auto admitted = [](std::initializer_list<std::uint8_t> tail) {
    // The text ends at 14 + 12 = 26, so a tail byte lands at offset 26. An empty tail leaves a
    // 26-byte reply with nothing to mark the absent byte.
    Golden g;
    g.str(0, "TVSA").u8(4, 1).u8(5, 2).u8(6, 1).u8(7, 12).u32(8, 7).u16(12, 32);
    g.str(14, "Connected to");
    for (auto b : tail) g.u8(g.size(), b);
    return g.bytes();
  };
  const JoinReply reply{tvsa::kStatusAdmitted, 7, 32, "Connected to"};
  // Worked through: allow off, admin and accounts on gives 1 + 2 + 4 = 7; allow and admin on gives
  // 2; allow alone gives 0, and then the byte is left out.
  struct Case { bool allow, admin, accounts; std::vector<std::uint8_t> expect; } cases[] = {
      {false, true, true, admitted({7})},
      {true, true, false, admitted({2})},  // the template's settings
      {true, false, false, admitted({})},
  };
  for (const auto& c : cases) {
    const auto caps = tvsa::join_capabilities(c.allow, c.admin, c.accounts);
    EXPECT_EQ(tvsa::encode_join_reply(reply, caps), c.expect) << int(caps);
  }

  // A refusal never carries the byte, whatever the caller passes.
  Golden refusal;
  // Status 0 with a 6-byte text makes 20 bytes. Both calls below must give exactly these, even
  // when 7 is passed as the capabilities.
  refusal.str(0, "TVSA").u8(4, 1).u8(5, 2).u8(6, 0).u8(7, 6).u32(8, 0).u16(12, 32).str(14, "Banned");
  EXPECT_EQ(tvsa::encode_join_reply(JoinReply{0, 0, 32, "Banned"}, 7), refusal.bytes());
  EXPECT_EQ(tvsa::encode_join_reply(JoinReply{0, 0, 32, "Banned"}, 0), refusal.bytes());
}

TEST(JoinReply, CapabilityBitsForEverySetting) {
  for (int allow = 0; allow < 2; ++allow)
    for (int admin = 0; admin < 2; ++admin)
      for (int acc = 0; acc < 2; ++acc) {
        // The lowest bit is inverted: it is set when allow is off. All three settings off
        // therefore gives 1, not 0, and the result is 0 only for allow on with the other two off.
        const std::uint8_t expect = static_cast<std::uint8_t>((allow ? 0 : 1) | (admin ? 2 : 0) | (acc ? 4 : 0));
        EXPECT_EQ(tvsa::join_capabilities(allow, admin, acc), expect) << allow << admin << acc;
      }
}

TEST(JoinReply, TextIsTrimmedCutAndMadeValid) {
  // The limit is 96 bytes, not characters. In the third case 95 + 2 = 97 would exceed it, so the
  // whole character is dropped and 95 bytes remain.
  struct Case { std::string text, wire; } cases[] = {
      {std::string(100, 'x'), std::string(96, 'x')},
      {"  padded  ", "padded"},
      // 95 ASCII bytes then a two-byte character: the character does not fit.
      {std::string(95, 'a') + "\xC3\xA9", std::string(95, 'a')},
      // Invalid bytes become U+FFFD before the cut.
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    const auto out = tvsa::encode_join_reply(JoinReply{1, 3, 8, c.text}, 0);
    // With capabilities 0 nothing follows the text, so the size is the 14-byte header plus the
    // text, and the comparison below can run to the end of the datagram.
    ASSERT_EQ(out.size(), 14 + c.wire.size()) << c.text;
    EXPECT_EQ(out[7], c.wire.size());
    EXPECT_EQ(std::string(out.begin() + 14, out.end()), c.wire);
  }
}
