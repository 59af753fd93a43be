/*
 * Checks the relay protocol codec, whose datagrams have an 8-byte header and a payload that
 * depends on the wire type. One table pairs hand-written bytes with the decoded message: the round
 * trip walks through it, while the tests for rejection and leniency look a datagram up by name,
 * alter a copy and decode that. Invalid input comes back as an alternative of the message variant.
 * Other tests start from structs with oversized or extreme values and check the encoded sizes and
 * single bytes at known offsets.
 */
#include "proto/tvrl.h"

#include <gtest/gtest.h>

#include <functional>

#include "proto/text.h"
#include "tests/support/unit/golden.h"

using namespace tovrik;
using namespace tovrik::tvrl;
using tovrik::testing::Golden;
using tovrik::testing::save_seed;

namespace {

// The argument must hold at least six characters. There is no length check, and the letters are
// not compared with the alphabet that the codec accepts.
wire::RoomCode code_of(std::string_view s) {
  wire::RoomCode c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = static_cast<std::uint8_t>(s[i]);
  return c;
}

// Opening of a relay datagram with its declared payload length.
Golden relay(std::uint8_t type, std::uint16_t payload_len) {
  // The payload length is stored as given and later writes do not update it, so a builder has to
  // state it up front: total size minus these 8 bytes. The tests with altered datagrams rely on
  // this to make length and content disagree.
  Golden g(8);
  g.str(0, "TVRL").u8(4, 1).u8(5, type).u16(6, payload_len);
  return g;
}

// 127.0.0.1:27019 as a 20-byte address record at `off`.
void put_addr(Golden& g, std::size_t off) {
  // Only 8 of the 20 bytes carry data for IPv4. The other 12 bytes of the address area still
  // belong to the record and stay zero.
  g.u8(off, 4).u8(off + 1, 0).u16(off + 2, 27019).raw(off + 4, {127, 0, 0, 1});
  // Only ever grows the datagram: a plain resize would cut off data that already lies beyond this
  // record.
  g.resize(std::max(g.size(), off + 20));
}
WireAddr loopback_addr() {
  WireAddr a;
  a.family = kFamilyIpv4;
  a.port = 27019;
  a.address[0] = 127;
  a.address[3] = 1;
  return a;
}

// A 52-byte peer record at `off`.
void put_peer(Golden& g, std::size_t off, std::uint32_t id, std::string_view name) {
  // Within a record, the join mode is at 4, the address at 8, the name length at 28 and the name
  // at 29, which leaves 23 bytes for the name.
  g.u32(off, id).u8(off + 4, 3).u8(off + 5, 0x80).u16(off + 6, 0x0102);
  put_addr(g, off + 8);
  g.u8(off + 28, static_cast<std::uint8_t>(name.size())).str(off + 29, name);
  // Peer records have a constant size, so a short name is padded: Ann occupies 3 of the 23 bytes.
  g.resize(std::max(g.size(), off + 52));
}
// Struct twin of put_peer; the constants in the two must be changed together.
PeerRecord peer(std::uint32_t id, std::string name) {
  return PeerRecord{id, 3, 0x80, 0x0102, loopback_addr(), std::move(name)};
}

// Ties one datagram to one message. The name serves as the seed name and as the key for
// golden_named, which returns the first match, so it has to be unique.
struct GoldenCase {
  const char* name;
  Golden datagram;
  RelayMessage message;
};

// Offsets count from the start of the datagram, so the payload begins at offset 8. A wire type
// from 1 to 24 that has no entry here fails the coverage loop in the round-trip test.
std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> out;
  const auto abc = code_of("ABC234");

  {
    // Payload 12 is 8 fixed bytes plus the 4 of Hana, which ends the datagram at offset 20. With
    // nothing after the name, the message has no room code and a zero u64.
    Golden g = relay(1, 12);
    g.u32(8, 0x01020304).u8(12, 2).u8(13, 4).u16(14, 0x0506).str(16, "Hana");
    out.push_back({"host_lobby_short", g, HostLobby{0x01020304, 2, 0x0506, "Hana", std::nullopt, 0}});
  }
  {
    Golden g = relay(1, 27);
    g.u32(8, 0x01020304).u8(12, 2).u8(13, 4).u16(14, 0x0506).str(16, "Hana");
    // The optional tail follows the name directly and so moves with its length. Marker 0xA1, 6
    // bytes of room code and a u64 make 15 bytes, which raises the payload from 12 to 27.
    g.u8(20, 0xA1).str(21, "K7M2Q9").u64(27, 0x1122334455667788ull);
    out.push_back({"host_lobby_extended", g,
                   HostLobby{0x01020304, 2, 0x0506, "Hana", code_of("K7M2Q9"), 0x1122334455667788ull}});
  }
  {
    Golden g = relay(2, 28);
    g.str(8, "ABC234").u8(14, 7).u8(15, 0);
    put_addr(g, 16);
    out.push_back({"lobby_hosted", g, LobbyHosted{abc, 7, loopback_addr()}});
  }
  {
    Golden g = relay(3, 19);
    g.str(8, "ABC234").u8(14, 1).u8(15, 3).u32(16, 0xAABBCCDD).u16(20, 0x1234).str(24, "Ivo");
    out.push_back({"join_lobby_short", g, JoinLobby{abc, 1, 0xAABBCCDD, 0x1234, "Ivo", 0}});
  }
  {
    Golden g = relay(3, 28);
    g.str(8, "ABC234").u8(14, 1).u8(15, 3).u32(16, 0xAABBCCDD).u16(20, 0x1234).str(24, "Ivo");
    // The tail of this type has its own marker, 0xA2, and only the u64, 9 bytes in total.
    g.u8(27, 0xA2).u64(28, 0x0102030405060708ull);
    out.push_back({"join_lobby_extended", g,
                   JoinLobby{abc, 1, 0xAABBCCDD, 0x1234, "Ivo", 0x0102030405060708ull}});
  }
  {
    Golden g = relay(4, 136);
    // Byte 15 is the peer count. Two records of 52 bytes after the first 40 bytes give 144 bytes,
    // hence the payload of 136.
    g.str(8, "ABC234").u8(14, 9).u8(15, 2).u32(16, 0x55667788);
    put_addr(g, 20);
    put_peer(g, 40, 1, "Ann");
    put_peer(g, 92, 2, "Ben");
    out.push_back({"lobby_joined", g, LobbyJoined{abc, 9, 0x55667788, loopback_addr(), {peer(1, "Ann"), peer(2, "Ben")}}});
  }
  {
    Golden g = relay(5, 60);
    g.str(8, "ABC234");
    put_peer(g, 16, 77, "Cleo");
    out.push_back({"peer_joined", g, PeerJoined{abc, peer(77, "Cleo")}});
  }
  {
    Golden g = relay(6, 21);
    // No length field goes with the data: it runs to the end of the payload, here 21 - 16 = 5
    // bytes. The values include bytes that are not valid text.
    g.str(8, "ABC234").u32(16, 0x10203040).u32(20, 0x50607080).raw(24, {0, 1, 2, 0xFE, 0xFF});
    out.push_back({"relay_data", g, RelayData{abc, 0x10203040, 0x50607080, {0, 1, 2, 0xFE, 0xFF}}});
  }
  {
    Golden g = relay(7, 16);
    g.str(8, "ABC234").u32(16, 7).u32(20, 0xFFFFFFFF);
    out.push_back({"relay_type7", g, RelayType7{abc, 7, 0xFFFFFFFF}});
  }
  {
    Golden g = relay(8, 12);
    g.str(8, "ABC234").u32(16, 8);
    out.push_back({"relay_type8", g, RelayType8{abc, 8}});
  }
  {
    Golden g = relay(9, 11);
    g.u8(8, 3).u8(9, 9).str(10, "Full room");
    out.push_back({"relay_error", g, RelayError{3, "Full room"}});
  }
  out.push_back({"lobby_list_request", relay(10, 0), LobbyListRequest{}});
  {
    Golden g = relay(11, 40);
    // The records have no constant size. Each is 11 bytes plus its two texts, so the first, with 5
    // + 4, spans offsets 9 to 28 and the second starts at 29.
    g.u8(8, 2);
    g.str(9, "ABC234").u8(15, 3).u8(16, 8).u8(17, 0x21).u8(18, 5).u8(19, 4).str(20, "Lobby").str(25, "Host");
    g.str(29, "XYZ789").u8(35, 1).u8(36, 16).u8(37, 0).u8(38, 5).u8(39, 3).str(40, "Zed's").str(45, "Zed");
    out.push_back({"lobby_list", g,
                   LobbyList{{LobbyRecord{abc, 3, 8, 0x21, "Lobby", "Host"},
                              LobbyRecord{code_of("XYZ789"), 1, 16, 0, "Zed's", "Zed"}}}});
  }
  {
    Golden g = relay(12, 20);
    g.str(8, "QRS789").u8(14, 4).u8(15, 12).u32(16, 0x0A0B0C0D).u8(20, 7).str(21, "Friends");
    out.push_back({"lobby_update", g, LobbyUpdate{code_of("QRS789"), 4, 12, 0x0A0B0C0D, "Friends"}});
  }
  {
    // No room code and an empty name, which stays empty.
    Golden g = relay(12, 13);
    // Bytes 8 to 13 are not written and stay zero, which this type accepts as no room code;
    // lobby_hosted is rejected with the same bytes.
    g.u8(14, 4).u8(15, 2).u32(16, 1).u8(20, 0);
    out.push_back({"lobby_update_empty", g, LobbyUpdate{std::nullopt, 4, 2, 1, ""}});
  }
  {
    Golden g = relay(13, 16);
    g.str(8, "ABC234").u8(14, 1).u32(16, 13).u32(20, 0x13131313);
    out.push_back({"relay_type13", g, RelayType13{abc, true, 13, 0x13131313}});
  }
  {
    Golden g = relay(14, 12);
    g.u32(8, 0xDEADBEEF).u64(12, 1700000000123ull);
    out.push_back({"ping", g, Ping{0xDEADBEEF, 1700000000123ull}});
  }
  {
    Golden g = relay(15, 12);
    g.u32(8, 0xDEADBEEF).u64(12, 1700000000123ull);
    out.push_back({"pong", g, Pong{0xDEADBEEF, 1700000000123ull}});
  }
  {
    Golden g = relay(16, 12);
    g.str(8, "ABC234").u8(14, 1).u32(16, 16);
    out.push_back({"relay_type16", g, RelayType16{abc, true, 16}});
  }
  {
    Golden g = relay(17, 16);
    // The last three bytes hold no value but still count towards the payload, so the datagram has
    // to be brought to 24 bytes.
    g.u32(8, 17).u64(12, 0x1717171717171717ull).u8(20, 0x71).resize(24);
    out.push_back({"relay_type17", g, RelayType17{17, 0x1717171717171717ull, 0x71}});
  }
  {
    Golden g = relay(18, 40);
    g.u32(8, 18).u64(12, 0x1818ull).u8(20, 0x81).u8(21, 64).u16(22, 0x1111).u16(24, 0x2222);
    put_addr(g, 28);
    out.push_back({"relay_type18", g, RelayType18{18, 0x1818ull, 0x81, 64, 0x1111, 0x2222, loopback_addr()}});
  }
  {
    Golden g = relay(19, 40);
    g.str(8, "ABC234").u8(14, 4).u8(15, 0x91).u32(16, 19).u32(20, 0x1919);
    put_addr(g, 24);
    g.u32(44, 0x19191919);
    out.push_back({"relay_type19", g, RelayType19{abc, 4, 0x91, 19, 0x1919, loopback_addr(), 0x19191919}});
  }
  {
    Golden g = relay(20, 16);
    g.str(8, "ABC234").u32(16, 20).u32(20, 0x2020);
    out.push_back({"relay_type20", g, RelayType20{abc, 20, 0x2020}});
  }
  {
    Golden g = relay(21, 77);
    // Offsets 24 to 29 are left zero and mean no room code.
    g.u64(8, 0x0123456789ABCDEFull).u16(16, 0x0183).u16(18, 3).u16(20, 32).u16(22, 27025);
    // Six length bytes come first and the texts follow without separators, in the order of the
    // lengths: 9 + 4 + 8 + 5 + 18 + 5 = 49 bytes from offset 36, ending at 85.
    g.u8(30, 9).u8(31, 4).u8(32, 8).u8(33, 5).u8(34, 18).u8(35, 5);
    g.str(36, "Tovrik EU" "Anna" "Fun time" "rp,eu" "198.51.100.7:27025" "4.3.1");
    ServerHeartbeat hb;
    hb.server_id = 0x0123456789ABCDEFull;
    hb.flags = 0x0183;
    hb.players = 3;
    hb.max_players = 32;
    hb.port = 27025;
    hb.name = "Tovrik EU";
    hb.host_name = "Anna";
    hb.description = "Fun time";
    hb.tags = "rp,eu";
    hb.public_addr = "198.51.100.7:27025";
    hb.version = "4.3.1";
    out.push_back({"server_heartbeat", g, hb});
  }
  {
    Golden g = relay(22, 8);
    g.u64(8, 0x0123456789ABCDEFull);
    out.push_back({"server_unregister", g, ServerUnregister{0x0123456789ABCDEFull}});
  }
  {
    Golden g = relay(23, 4);
    g.u32(8, 0x23232323);
    out.push_back({"server_list_request", g, ServerListRequest{0x23232323}});
  }
  {
    Golden g = relay(24, 93);
    // After the nonce come page index 0, page count 2 and 2 listings; the listings begin at offset
    // 15.
    g.u32(8, 0x23232323).u8(12, 0).u8(13, 2).u8(14, 2);
    g.u64(15, 111).str(23, "ABC234").u16(29, 0x0081).u16(31, 5).u16(33, 16).u8(35, 2);
    g.raw(36, {6, 2, 0, 0, 0, 5}).str(42, "Alpha!" "Al" "4.3.1");
    // The second listing starts where the first one's texts end: 15 + 27 + 13 = 55. Its room code
    // at 63 is left zero.
    g.u64(55, 222).u16(69, 0x0001).u16(71, 0).u16(73, 64).u8(75, 255);
    g.raw(76, {4, 1, 3, 2, 9, 0}).str(82, "Beta" "B" "abc" "pv" "10.0.0.2:");
    ServerListing a{111, abc, 0x0081, 5, 16, 2, "Alpha!", "Al", "", "", "", "4.3.1"};
    // Flags 0x0001 survive here with bit 7 clear, while a heartbeat has that bit forced on.
    ServerListing b{222, std::nullopt, 0x0001, 0, 64, 255, "Beta", "B", "abc", "pv", "10.0.0.2:", ""};
    out.push_back({"server_list_page", g, ServerListPage{0x23232323, 0, 2, {a, b}}});
  }
  return out;
}

const Golden& golden_named(const char* name) {
  // Built once and kept for the whole run, so the returned reference stays valid after the call.
  // It is const: callers copy the datagram before they change it.
  static const std::vector<GoldenCase> cases = golden_cases();
  for (const auto& c : cases)
    if (std::string_view(c.name) == name) return c.datagram;
  // A misspelt base name in a table fails the test with an exception instead of decoding the wrong
  // bytes.
  throw std::logic_error("no such golden datagram");
}

}  // namespace

TEST(RelayMessage, GoldenBytesForEveryWireTypeBothWays) {
  // Indexed by wire type, so 25 entries cover 1 to 24 and entry 0 stays unused.
  std::vector<bool> seen(25, false);
  for (const auto& c : golden_cases()) {
    save_seed("fuzz_relay_message", c.name, c.datagram);
    const auto decoded = decode_relay_message(c.datagram.bytes());
    EXPECT_EQ(decoded, c.message) << c.name;
    // The match must be exact, so reserved bytes and padding have to be written as zero.
    EXPECT_EQ(encode_relay_message(c.message), c.datagram.bytes()) << c.name;
    EXPECT_EQ(wire_type_of(c.message), c.datagram.bytes()[5]) << c.name;
    seen[c.datagram.bytes()[5]] = true;
  }
  for (int type = 1; type <= 24; ++type) EXPECT_TRUE(seen[type]) << "no golden datagram for type " << type;
}

TEST(RelayMessage, MalformedDatagramsAreInvalid) {
  struct Case {
    const char* what;
    const char* base;
    std::function<void(Golden&)> change;
  };
  const Case cases[] = {
      {"7 bytes", "ping", [](Golden& g) { g.resize(7); }},
      {"version 2", "ping", [](Golden& g) { g.u8(4, 2); }},
      {"wrong magic", "ping", [](Golden& g) { g.str(0, "TVRX"); }},
      {"payload length beyond the datagram", "ping", [](Golden& g) { g.u16(6, 13); }},
      {"payload length cuts the fixed part short", "ping", [](Golden& g) { g.u16(6, 11); }},
      {"type 0", "lobby_list_request", [](Golden& g) { g.u8(5, 0); }},
      {"type 25", "lobby_list_request", [](Golden& g) { g.u8(5, 25); }},
      {"1201 bytes", "ping", [](Golden& g) { g.resize(1201); }},
      {"host lobby name length 24", "host_lobby_short", [](Golden& g) { g.u8(13, 24).resize(8 + 8 + 24).u16(6, 32); }},
      {"host lobby name past the payload", "host_lobby_short", [](Golden& g) { g.u16(6, 11); }},
      {"host lobby tail with a bad room code", "host_lobby_extended", [](Golden& g) { g.str(21, "K7M2Q0"); }},
      {"lobby hosted with address family 5", "lobby_hosted", [](Golden& g) { g.u8(16, 5); }},
      {"lobby hosted with no room code", "lobby_hosted", [](Golden& g) { g.raw(8, {0, 0, 0, 0, 0, 0}); }},
      {"join lobby name length 24", "join_lobby_short", [](Golden& g) { g.u8(15, 24); }},
      {"join lobby lower-case room code", "join_lobby_short", [](Golden& g) { g.str(8, "abc234"); }},
      {"lobby joined with 17 peers", "lobby_joined", [](Golden& g) { g.u8(15, 17); }},
      {"lobby joined with a peer missing", "lobby_joined", [](Golden& g) { g.u8(15, 3); }},
      {"lobby joined peer with address family 1", "lobby_joined", [](Golden& g) { g.u8(92 + 8, 1); }},
      {"peer joined one byte short", "peer_joined", [](Golden& g) { g.u16(6, 59); }},
      {"relay data with no data", "relay_data", [](Golden& g) { g.resize(24).u16(6, 16); }},
      {"relay data with 1161 bytes", "relay_data", [](Golden& g) { g.resize(24 + 1161).u16(6, 16 + 1161); }},
      {"relay type 8 with the letter O", "relay_type8", [](Golden& g) { g.str(8, "ABCO23"); }},
      {"relay error code 0", "relay_error", [](Golden& g) { g.u8(8, 0); }},
      {"relay error code 11", "relay_error", [](Golden& g) { g.u8(8, 11); }},
      {"relay error text length 97", "relay_error", [](Golden& g) { g.u8(9, 97).resize(10 + 97).u16(6, 99); }},
      {"lobby list count 17", "lobby_list", [](Golden& g) { g.u8(8, 17); }},
      {"lobby list second record has a bad room code", "lobby_list", [](Golden& g) { g.str(29, "XYZ78I"); }},
      {"lobby list record without a room code", "lobby_list", [](Golden& g) { g.raw(9, {0, 0, 0, 0, 0, 0}); }},
      {"lobby record name length 25", "lobby_list", [](Golden& g) { g.u8(18, 25); }},
      {"lobby record host length 21", "lobby_list", [](Golden& g) { g.u8(19, 21); }},
      {"lobby update with a bad room code", "lobby_update", [](Golden& g) { g.str(8, "QRS781"); }},
      {"lobby update name length 25", "lobby_update", [](Golden& g) { g.u8(20, 25); }},
      {"relay type 17 one byte short", "relay_type17", [](Golden& g) { g.u16(6, 15); }},
      {"relay type 18 one byte short", "relay_type18", [](Golden& g) { g.u16(6, 39); }},
      {"relay type 19 one byte short", "relay_type19", [](Golden& g) { g.u16(6, 39); }},
      {"relay type 20 with a zero word", "relay_type20", [](Golden& g) { g.u32(16, 0); }},
      {"heartbeat with server id 0", "server_heartbeat", [](Golden& g) { g.u64(8, 0); }},
      {"heartbeat name length 41", "server_heartbeat", [](Golden& g) { g.u8(30, 41); }},
      {"heartbeat version length 17", "server_heartbeat", [](Golden& g) { g.u8(35, 17); }},
      {"heartbeat texts past the payload", "server_heartbeat", [](Golden& g) { g.u16(6, 76); }},
      {"heartbeat with a bad room code", "server_heartbeat", [](Golden& g) { g.str(24, "AAAAA1"); }},
      {"unregister with server id 0", "server_unregister", [](Golden& g) { g.u64(8, 0); }},
      {"list request one byte short", "server_list_request", [](Golden& g) { g.u16(6, 3); }},
      {"list page index 1 of 1", "server_list_page", [](Golden& g) { g.u8(12, 1).u8(13, 1); }},
      {"list page count 0", "server_list_page", [](Golden& g) { g.u8(13, 0); }},
      {"list page with 65 listings", "server_list_page", [](Golden& g) { g.u8(14, 65); }},
      {"listing name length 41", "server_list_page", [](Golden& g) { g.u8(36, 41); }},
      {"listing tags length 49", "server_list_page", [](Golden& g) { g.u8(79, 49); }},
      {"listing with a bad room code", "server_list_page", [](Golden& g) { g.str(23, "ABC230"); }},
      {"list page with a listing missing", "server_list_page", [](Golden& g) { g.u8(14, 3); }},
  };
  for (const auto& c : cases) {
    // A copy, so the shared table stays intact for the next case.
    Golden g = golden_named(c.base);
    c.change(g);
    EXPECT_TRUE(is_invalid(decode_relay_message(g.bytes()))) << c.what;
  }
}

TEST(RelayMessage, DecoderClampsDefaultsAndOptionalTails) {
  struct Case {
    const char* what;
    const char* base;
    std::function<void(Golden&)> change;
    std::function<void(const RelayMessage&)> check;
  };
  // The second argument is a null pointer that only carries the type to look for; it is not
  // dereferenced.
  const auto as = [](const RelayMessage& m, auto* type) -> const auto& {
    using T = std::remove_pointer_t<decltype(type)>;
    // On a wrong alternative the check goes on with this default value after a recorded failure,
    // and std::get is not called, so it cannot throw. It is static because a reference to it is
    // returned.
    static const T empty{};
    EXPECT_TRUE(std::holds_alternative<T>(m));
    return std::holds_alternative<T>(m) ? std::get<T>(m) : empty;
  };
  // A payload longer than a type needs is accepted, and a tail that is too short or has an unknown
  // marker counts as absent. The 14-byte tail holds an invalid room code, yet the message decodes,
  // because the code matters only in a tail of full length.
  const Case cases[] = {
      {"heartbeat players 70, max 0", "server_heartbeat", [](Golden& g) { g.u16(18, 70).u16(20, 0); },
       [&](const RelayMessage& m) {
         // The maximum is settled first and then limits the players: 0 becomes 1, so 70 players
         // become 1 and not 64.
         auto& hb = as(m, (ServerHeartbeat*)nullptr);
         EXPECT_EQ(hb.max_players, 1);
         EXPECT_EQ(hb.players, 1);
       }},
      {"heartbeat max 100, players 80", "server_heartbeat", [](Golden& g) { g.u16(18, 80).u16(20, 100); },
       [&](const RelayMessage& m) {
         auto& hb = as(m, (ServerHeartbeat*)nullptr);
         EXPECT_EQ(hb.max_players, 64);
         EXPECT_EQ(hb.players, 64);
       }},
      {"heartbeat flags 0x0101", "server_heartbeat", [](Golden& g) { g.u16(16, 0x0101); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (ServerHeartbeat*)nullptr).flags, 0x0181); }},
      {"heartbeat blank name", "server_heartbeat", [](Golden& g) { g.str(36, "         "); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (ServerHeartbeat*)nullptr).name, "Dedicated Server"); }},
      {"lobby max players 1 and 40, blank texts", "lobby_list",
       [](Golden& g) { g.u8(16, 1).u8(36, 40).str(20, "     ").str(25, "    "); },
       [&](const RelayMessage& m) {
         // The first record's maximum is raised to 2 and the second's lowered to 16. Five and four
         // spaces match the text lengths already there, so the record positions stay put while the
         // names fall back to defaults.
         auto& l = as(m, (LobbyList*)nullptr).lobbies;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].max_players, 2);
         EXPECT_EQ(l[1].max_players, 16);
         EXPECT_EQ(l[0].name, "Public Lobby");
         EXPECT_EQ(l[0].host_name, "Host");
       }},
      {"listing max players 0 and 100, blank name", "server_list_page",
       [](Golden& g) { g.u16(33, 0).u16(73, 100).str(42, "      "); },
       [&](const RelayMessage& m) {
         // Listings allow 1 to 64 players, a range other than the 2 to 16 of lobbies.
         auto& l = as(m, (ServerListPage*)nullptr).listings;
         ASSERT_EQ(l.size(), 2u);
         EXPECT_EQ(l[0].max_players, 1);
         EXPECT_EQ(l[1].max_players, 64);
         EXPECT_EQ(l[0].name, "Server");
       }},
      {"peer name_len 30 reads the whole field", "peer_joined",
       [](Golden& g) { g.u8(16 + 28, 30).str(16 + 29, std::string(23, 'q')); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (PeerJoined*)nullptr).peer.name, std::string(23, 'q')); }},
      {"peer name is not cut at a zero byte", "peer_joined",
       [](Golden& g) { g.u8(16 + 28, 3).str(16 + 29, std::string("a\0c", 3)); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (PeerJoined*)nullptr).peer.name, std::string("a\0c", 3)); }},
      {"peer name only as long as name_len says", "peer_joined",
       [](Golden& g) { g.u8(16 + 28, 2).str(16 + 29, "Cleo"); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (PeerJoined*)nullptr).peer.name, "Cl"); }},
      {"peer with an empty name, join mode 4", "peer_joined",
       [](Golden& g) { g.u8(16 + 28, 0).str(16 + 29, std::string(4, '\0')).u8(16 + 4, 4); },
       [&](const RelayMessage& m) {
         auto& p = as(m, (PeerJoined*)nullptr).peer;
         EXPECT_EQ(p.name, "Peer");
         EXPECT_EQ(p.join_mode, 0);
       }},
      {"address family 0 keeps port and bytes", "lobby_hosted", [](Golden& g) { g.u8(16, 0).u8(17, 0x55); },
       [&](const RelayMessage& m) {
         // Family 0 is accepted, and the port and address are not cleared for it; family 5 is
         // rejected in the table of malformed datagrams.
         auto& a = as(m, (LobbyHosted*)nullptr).addr;
         EXPECT_EQ(a.family, 0);
         EXPECT_EQ(a.port, 27019);
         EXPECT_EQ(a.address[0], 127);
       }},
      {"host lobby tail with no code and zero u64 is the short form", "host_lobby_extended",
       [](Golden& g) { g.raw(21, {0, 0, 0, 0, 0, 0}).u64(27, 0); },
       [&](const RelayMessage& m) {
         // Compared as a whole message: a tail that carries nothing leaves no trace, so the two
         // forms cannot be told apart after decoding.
         EXPECT_EQ(m, RelayMessage(HostLobby{0x01020304, 2, 0x0506, "Hana", std::nullopt, 0}));
       }},
      {"host lobby tail marker 0xA3 is ignored", "host_lobby_extended", [](Golden& g) { g.u8(20, 0xA3); },
       [&](const RelayMessage& m) { EXPECT_FALSE(as(m, (HostLobby*)nullptr).extended()); }},
      {"host lobby tail of 14 bytes is ignored", "host_lobby_extended", [](Golden& g) { g.u16(6, 26).str(21, "K7M2Q0"); },
       [&](const RelayMessage& m) { EXPECT_FALSE(as(m, (HostLobby*)nullptr).extended()); }},
      {"host lobby tail with only the u64", "host_lobby_extended", [](Golden& g) { g.raw(21, {0, 0, 0, 0, 0, 0}); },
       [&](const RelayMessage& m) {
         // A zero room code next to a non-zero u64 still makes a tail that is read.
         auto& h = as(m, (HostLobby*)nullptr);
         EXPECT_FALSE(h.room_code.has_value());
         EXPECT_EQ(h.wide_a, 0x1122334455667788ull);
       }},
      {"host lobby join mode 7, blank name", "host_lobby_short", [](Golden& g) { g.u8(12, 7).str(16, "    "); },
       [&](const RelayMessage& m) {
         auto& h = as(m, (HostLobby*)nullptr);
         EXPECT_EQ(h.join_mode, 0);
         EXPECT_EQ(h.host_name, "Host");
       }},
      {"join lobby tail of 8 bytes is ignored", "join_lobby_extended", [](Golden& g) { g.u16(6, 27); },
       [&](const RelayMessage& m) { EXPECT_FALSE(as(m, (JoinLobby*)nullptr).extended()); }},
      {"join lobby tail with zero u64 is the short form", "join_lobby_extended", [](Golden& g) { g.u64(28, 0); },
       [&](const RelayMessage& m) { EXPECT_FALSE(as(m, (JoinLobby*)nullptr).extended()); }},
      {"join lobby join mode 4", "join_lobby_short", [](Golden& g) { g.u8(14, 4); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (JoinLobby*)nullptr).join_mode, 0); }},
      {"join lobby blank name", "join_lobby_short", [](Golden& g) { g.str(24, "   "); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (JoinLobby*)nullptr).player_name, "Peer"); }},
      {"lobby update max players 1", "lobby_update", [](Golden& g) { g.u8(15, 1); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (LobbyUpdate*)nullptr).max_players, 2); }},
      {"lobby update max players 17", "lobby_update", [](Golden& g) { g.u8(15, 17); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (LobbyUpdate*)nullptr).max_players, 16); }},
      {"relay type 13 flag 7", "relay_type13", [](Golden& g) { g.u8(14, 7); },
       [&](const RelayMessage& m) { EXPECT_TRUE(as(m, (RelayType13*)nullptr).flag); }},
      {"relay type 18 percent 101", "relay_type18", [](Golden& g) { g.u8(21, 101); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (RelayType18*)nullptr).percent, 100); }},
      {"relay type 19 mode 5", "relay_type19", [](Golden& g) { g.u8(14, 5); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (RelayType19*)nullptr).mode, 0); }},
      {"bytes after a fixed-size payload are ignored", "ping",
       [](Golden& g) { g.u16(6, 20).raw(20, {1, 2, 3, 4, 5, 6, 7, 8}); },
       [&](const RelayMessage& m) { EXPECT_EQ(m, RelayMessage(Ping{0xDEADBEEF, 1700000000123ull})); }},
      {"bytes after the payload are ignored, 1200 bytes in all", "relay_data",
       [](Golden& g) { g.resize(1200).u8(1199, 0xEE); },
       [&](const RelayMessage& m) { EXPECT_EQ(as(m, (RelayData*)nullptr).data.size(), 5u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Golden g = golden_named(c.base);
    c.change(g);
    // The decoded message is a temporary that lives until check returns, so the references taken
    // inside remain valid.
    c.check(decode_relay_message(g.bytes()));
  }
}

TEST(RelayMessage, ServerListPageHoldsWhatFits) {
  ServerListing empty;
  empty.server_id = 1;
  ServerListing full;
  full.server_id = 2;
  full.room_code = code_of("ABC234");
  // Longer than the limits on purpose: the six texts hold 340 characters and are cut to 268 bytes,
  // which with the fixed 27 makes 295.
  full.name = std::string(50, 'n');
  full.host_name = std::string(30, 'h');
  full.description = std::string(120, 'd');
  full.tags = std::string(60, 't');
  full.public_addr = std::string(60, 'a');
  full.version = std::string(20, 'v');
  // 15 bytes before the listings; 27 bytes per empty listing, 295 per full one.
  struct Case { ServerListing listing; std::size_t fits; std::size_t listing_len; } cases[] = {
      {empty, 43, 27},
      {full, 4, 295},
  };
  for (const auto& c : cases) {
    ServerListPage page;
    page.nonce = 9;
    page.page_count = 0;
    // 80 exceeds both the 64 listings that a page may declare and what fits in bytes, so the byte
    // limit decides: (1200 - 15) / 27 is 43 and (1200 - 15) / 295 is 4.
    for (int i = 0; i < 80; ++i) {
      page.listings.push_back(c.listing);
      // Ascending ids let the loop below show that the first listings are kept, in their order.
      page.listings.back().server_id = static_cast<std::uint64_t>(i + 1);
    }
    const auto bytes = encode_relay_message(page);
    ASSERT_LE(bytes.size(), wire::kMaxDatagram);
    EXPECT_EQ(bytes[14], c.fits);
    EXPECT_EQ(bytes.size(), 15 + c.fits * c.listing_len);
    EXPECT_GT(bytes.size() + c.listing_len, wire::kMaxDatagram);  // one more would not fit
    const auto decoded = decode_relay_message(bytes);
    ASSERT_TRUE(std::holds_alternative<ServerListPage>(decoded));
    const auto& got = std::get<ServerListPage>(decoded);
    EXPECT_EQ(got.page_count, 1);  // a stored 0 is sent as 1
    ASSERT_EQ(got.listings.size(), c.fits);
    for (std::size_t i = 0; i < c.fits; ++i) EXPECT_EQ(got.listings[i].server_id, i + 1);
  }
}

TEST(RelayMessage, EncodersCutListsDataAndTexts) {
  // Lobby lists and peer lists stop at 16 records.
  LobbyList lobbies;
  LobbyJoined joined;
  joined.room_code = code_of("ABC234");
  for (int i = 0; i < 20; ++i) {
    // 30 characters exceed both text limits, which are 24 for the name and 20 for the host.
    lobbies.lobbies.push_back(LobbyRecord{code_of("ABC234"), 1, 4, 0, std::string(30, 'n'), std::string(30, 'h')});
    joined.peers.push_back(peer(static_cast<std::uint32_t>(i), "P"));
  }
  auto b = encode_relay_message(lobbies);
  EXPECT_EQ(b[8], 16);
  // The size shows the cuts: 9 + 16 * 55 = 889 bytes.
  EXPECT_EQ(b.size(), 9u + 16 * (11 + 24 + 20));
  b = encode_relay_message(joined);
  EXPECT_EQ(b[15], 16);
  EXPECT_EQ(b.size(), 40u + 16 * 52);

  // Relay data is cut to 1160 bytes.
  RelayData data{code_of("ABC234"), 1, 2, wire::Bytes(1300, 0xAB)};
  b = encode_relay_message(data);
  EXPECT_EQ(b.size(), 24u + 1160);
  // The declared length has to follow the cut data, not the 1300 bytes given. The 16 are the room
  // code, two reserved bytes and two u32 values.
  EXPECT_EQ(b[6] | b[7] << 8, 16 + 1160);

  // Heartbeat: bit 7 forced, max players clamped, texts cut and made valid.
  ServerHeartbeat hb;
  hb.server_id = 5;
  hb.flags = 0x0001;
  hb.players = 80;
  hb.max_players = 0;
  hb.name = std::string(45, 'x');
  hb.description = "bad \xFF byte";
  b = encode_relay_message(hb);
  EXPECT_EQ(b[16] | b[17] << 8, 0x0081);
  EXPECT_EQ(b[18] | b[19] << 8, 80);  // only the reader lowers players
  EXPECT_EQ(b[20] | b[21] << 8, 1);
  EXPECT_EQ(b[30], 40);
  EXPECT_EQ(b[32], 12);  // "bad ", U+FFFD, " byte"
  // The texts begin at offset 36 and are checked as one run, so a cut inside a character would
  // show.
  EXPECT_TRUE(text::is_valid_utf8(std::string(b.begin() + 36, b.end())));
  hb.max_players = 70;
  b = encode_relay_message(hb);
  EXPECT_EQ(b[20] | b[21] << 8, 64);

  // Peer names are cut to the 23-byte field; the error text to 96 bytes.
  PeerJoined pj{code_of("ABC234"), peer(1, std::string(30, 'z'))};
  b = encode_relay_message(pj);
  // The peer record keeps its 52 bytes whatever the name length: 8 + 8 + 52 = 68.
  ASSERT_EQ(b.size(), 68u);
  EXPECT_EQ(b[16 + 28], 23);
  b = encode_relay_message(RelayError{4, std::string(100, 'e')});
  EXPECT_EQ(b[9], 96);
  EXPECT_EQ(b.size(), 10u + 96);

  // A room code option holding six zero bytes is no room code: short form.
  HostLobby host{1, 0, 0, "H", wire::RoomCode{}, 0};
  // 16 bytes plus the one-letter name; a tail would bring it to 32.
  EXPECT_EQ(encode_relay_message(host).size(), 17u);

  // Invalid has no wire form, so encoding gives no bytes, not even a header.
  EXPECT_TRUE(encode_relay_message(Invalid{}).empty());
}

// The encoded bytes are inspected directly because a round trip would hide a missing clamp: the
// decoder would correct the value on the way in.
TEST(RelayMessage, WritersApplyTheClampsTheReadersApply) {
  const auto abc = code_of("ABC234");
  // Bytes are promoted to int before the shift, so the result is the plain unsigned value, low
  // byte first.
  const auto u16_at = [](const wire::Bytes& b, std::size_t off) { return b[off] | b[off + 1] << 8; };
  auto lobby = [&](std::uint8_t max) {
    return LobbyList{{LobbyRecord{abc, 1, max, 0, "L", "H"}}};
  };
  auto update = [&](std::uint8_t max) { return LobbyUpdate{abc, 0, max, 1, "U"}; };
  auto listing = [&](std::uint16_t max) {
    ServerListing l;
    l.server_id = 1;
    l.max_players = max;
    return ServerListPage{1, 0, 1, {l}};
  };
  auto type18 = [&](std::uint8_t percent) {
    return RelayType18{1, 2, 3, percent, 4, 5, loopback_addr()};
  };
  // Offsets from the start of the datagram: the lobby record's max_players
  // at 9 + 7, the update's at 15, the listing's u16 at 15 + 18, type 18's
  // percentage at 21.
  struct Case { const char* what; RelayMessage message; std::size_t offset; bool wide; int expect; } cases[] = {
      {"lobby record max 0", lobby(0), 16, false, 2},
      {"lobby record max 1", lobby(1), 16, false, 2},
      {"lobby record max 16", lobby(16), 16, false, 16},
      {"lobby record max 40", lobby(40), 16, false, 16},
      {"lobby update max 1", update(1), 15, false, 2},
      {"lobby update max 200", update(200), 15, false, 16},
      {"listing max 0", listing(0), 33, true, 1},
      {"listing max 64", listing(64), 33, true, 64},
      {"listing max 100", listing(100), 33, true, 64},
      {"type 18 percent 100", type18(100), 21, false, 100},
      {"type 18 percent 250", type18(250), 21, false, 100},
  };
  for (const auto& c : cases) {
    const auto b = encode_relay_message(c.message);
    // The extra 1 covers the second byte of the wide fields, so neither read goes past the end.
    ASSERT_GT(b.size(), c.offset + 1) << c.what;
    EXPECT_EQ(c.wide ? u16_at(b, c.offset) : b[c.offset], c.expect) << c.what;
  }
}

TEST(RelayMessage, PingIsAnsweredWithTheSameNonceAndTimestamp) {
  const auto ping = decode_relay_message(golden_named("ping").bytes());
  ASSERT_TRUE(std::holds_alternative<Ping>(ping));
  const auto pong = encode_relay_message(pong_for(std::get<Ping>(ping)));
  ASSERT_EQ(pong.size(), 20u);
  // The golden pong differs from the ping only in the type byte, 15 in place of 14, so a match
  // shows that nonce and timestamp were carried over.
  EXPECT_EQ(pong, golden_named("pong").bytes());
}
