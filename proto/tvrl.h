// Relay layer ("TVRL"): the protocol spoken with the master relays. Servers
// register with a heartbeat and unregister at shutdown; launchers query the
// server and lobby lists and ping; game clients host and join peer-hosted
// lobbies by room code. One codec serves all 24 wire types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/wire.h"

namespace tovrik::tvrl {

inline constexpr std::size_t kHeaderLen = 8;  // magic, version, type, payload length

// ---- Records ---------------------------------------------------------------

inline constexpr std::uint8_t kFamilyNone = 0;
inline constexpr std::uint8_t kFamilyIpv4 = 4;
inline constexpr std::uint8_t kFamilyIpv6 = 6;

// A socket address (20 bytes on the wire).
struct WireAddr {
  std::uint8_t family = kFamilyNone;  // 0, 4 or 6
  std::uint16_t port = 0;
  std::array<std::uint8_t, 16> address{};  // IPv4 in the first four bytes

  bool operator==(const WireAddr&) const = default;
};
inline constexpr std::size_t kWireAddrLen = 20;

// A member of a peer-hosted lobby (52 bytes on the wire).
struct PeerRecord {
  std::uint32_t peer_id = 0;
  std::uint8_t join_mode = 0;  // 0..3
  std::uint8_t peer_flags = 0;
  std::uint16_t peer_value = 0;
  WireAddr addr;
  std::string name;  // at most 23 bytes on the wire

  bool operator==(const PeerRecord&) const = default;
};
inline constexpr std::size_t kPeerRecordLen = 52;
inline constexpr std::size_t kMaxPeerNameLen = 23;

// One peer-hosted lobby in a lobby list (11 bytes plus the two texts).
struct LobbyRecord {
  wire::RoomCode room_code{};      // required
  std::uint8_t players = 0;
  std::uint8_t max_players = 2;    // 2..16
  std::uint8_t flags = 0;
  std::string name;                // at most 24 bytes
  std::string host_name;           // at most 20 bytes

  bool operator==(const LobbyRecord&) const = default;
};
inline constexpr std::size_t kLobbyRecordFixedLen = 11;
inline constexpr std::size_t kMaxLobbyNameLen = 24;
inline constexpr std::size_t kMaxLobbyHostLen = 20;

// Limits of the listing texts (server-list pages and heartbeats alike).
inline constexpr std::size_t kMaxListingNameLen = 40;
inline constexpr std::size_t kMaxListingHostLen = 20;
inline constexpr std::size_t kMaxListingDescriptionLen = 96;
inline constexpr std::size_t kMaxListingTagsLen = 48;
inline constexpr std::size_t kMaxListingAddrLen = 48;
inline constexpr std::size_t kMaxListingVersionLen = 16;
inline constexpr std::uint16_t kMaxListingPlayers = 64;

// Listing flags (u16).
inline constexpr std::uint16_t kListingAlwaysSet = 1u << 0;
inline constexpr std::uint16_t kListingNoGodmode = 1u << 1;
inline constexpr std::uint16_t kListingFriendlyFire = 1u << 2;
inline constexpr std::uint16_t kListingPassword = 1u << 6;
inline constexpr std::uint16_t kListingDedicated = 1u << 7;
inline constexpr std::uint16_t kListingLuaResources = 1u << 8;

// Region codes a master relay puts in a listing.
inline constexpr std::uint8_t kRegionUsWest = 1;
inline constexpr std::uint8_t kRegionEuCentral = 2;
inline constexpr std::uint8_t kRegionSouthAmerica = 3;
inline constexpr std::uint8_t kRegionAsiaPacific = 4;
inline constexpr std::uint8_t kRegionLan = 255;

// One dedicated server in a server-list page (27 bytes plus six texts).
struct ServerListing {
  std::uint64_t server_id = 0;
  std::optional<wire::RoomCode> room_code;
  std::uint16_t flags = 0;
  std::uint16_t players = 0;
  std::uint16_t max_players = 1;  // 1..64
  std::uint8_t region = 0;
  std::string name;
  std::string host_name;
  std::string description;
  std::string tags;
  std::string public_addr;
  std::string version;

  bool operator==(const ServerListing&) const = default;
};
inline constexpr std::size_t kServerListingFixedLen = 27;

void write_wire_addr(const WireAddr& addr, wire::WireWriter& out);
std::optional<WireAddr> read_wire_addr(wire::WireReader& in);
void write_peer_record(const PeerRecord& peer, wire::WireWriter& out);
std::optional<PeerRecord> read_peer_record(wire::WireReader& in);
std::optional<LobbyRecord> read_lobby_record(wire::WireReader& in);
std::optional<ServerListing> read_server_listing(wire::WireReader& in);

// ---- Messages --------------------------------------------------------------
// Fields the relays define but this system only carries are named by their
// width (word = u32, short = u16, byte = u8, wide = u64).

// 1: host a lobby. The extended form (a tail with a room code and a u64) is
// written when either of them is set.
struct HostLobby {
  std::uint32_t word_a = 0;
  std::uint8_t join_mode = 0;  // 0..3
  std::uint16_t short_a = 0;
  std::string host_name;       // at most 23 bytes
  std::optional<wire::RoomCode> room_code;
  std::uint64_t wide_a = 0;

  bool extended() const;
  bool operator==(const HostLobby&) const = default;
};

// 2
struct LobbyHosted {
  wire::RoomCode room_code{};
  std::uint8_t byte_a = 0;
  WireAddr addr;

  bool operator==(const LobbyHosted&) const = default;
};

// 3: join a lobby. The extended form (a tail with a u64) is written when the
// u64 is not 0.
struct JoinLobby {
  wire::RoomCode room_code{};
  std::uint8_t join_mode = 0;  // 0..3
  std::uint32_t word_a = 0;
  std::uint16_t short_a = 0;
  std::string player_name;     // at most 23 bytes
  std::uint64_t wide_a = 0;

  bool extended() const { return wide_a != 0; }
  bool operator==(const JoinLobby&) const = default;
};

// 4
struct LobbyJoined {
  wire::RoomCode room_code{};
  std::uint8_t byte_a = 0;
  std::uint32_t word_a = 0;
  WireAddr addr;
  std::vector<PeerRecord> peers;  // at most 16 written

  bool operator==(const LobbyJoined&) const = default;
};
inline constexpr std::size_t kMaxLobbyPeers = 16;

// 5
struct PeerJoined {
  wire::RoomCode room_code{};
  PeerRecord peer;

  bool operator==(const PeerJoined&) const = default;
};

// 6: opaque data relayed between lobby members.
struct RelayData {
  wire::RoomCode room_code{};
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;
  wire::Bytes data;  // 1 to 1160 bytes; more are cut

  bool operator==(const RelayData&) const = default;
};
inline constexpr std::size_t kMaxRelayData = 1160;

// 7
struct RelayType7 {
  wire::RoomCode room_code{};
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;

  bool operator==(const RelayType7&) const = default;
};

// 8
struct RelayType8 {
  wire::RoomCode room_code{};
  std::uint32_t word_a = 0;

  bool operator==(const RelayType8&) const = default;
};

// 9
struct RelayError {
  std::uint8_t code = 1;  // 1..10
  std::string text;       // at most 96 bytes

  bool operator==(const RelayError&) const = default;
};
inline constexpr std::size_t kMaxRelayErrorTextLen = 96;

// 10
struct LobbyListRequest {
  bool operator==(const LobbyListRequest&) const = default;
};

// 11: as many lobbies as fit (at most 16).
struct LobbyList {
  std::vector<LobbyRecord> lobbies;

  bool operator==(const LobbyList&) const = default;
};
inline constexpr std::size_t kMaxLobbyListRecords = 16;

// 12
struct LobbyUpdate {
  std::optional<wire::RoomCode> room_code;
  std::uint8_t byte_a = 0;
  std::uint8_t max_players = 2;  // 2..16
  std::uint32_t word_a = 0;
  std::string name;              // at most 24 bytes; empty stays empty

  bool operator==(const LobbyUpdate&) const = default;
};

// 13
struct RelayType13 {
  wire::RoomCode room_code{};
  bool flag = false;
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;

  bool operator==(const RelayType13&) const = default;
};

// 14: a round-trip probe; the answer copies nonce and time stamp unchanged.
struct Ping {
  std::uint32_t nonce = 0;
  std::uint64_t timestamp = 0;  // chosen by the sender (the launcher: milliseconds)

  bool operator==(const Ping&) const = default;
};

// 15
struct Pong {
  std::uint32_t nonce = 0;
  std::uint64_t timestamp = 0;

  bool operator==(const Pong&) const = default;
};
inline Pong pong_for(const Ping& ping) { return Pong{ping.nonce, ping.timestamp}; }

// 16
struct RelayType16 {
  wire::RoomCode room_code{};
  bool flag = false;
  std::uint32_t word_a = 0;

  bool operator==(const RelayType16&) const = default;
};

// 17
struct RelayType17 {
  std::uint32_t word_a = 0;
  std::uint64_t wide_a = 0;
  std::uint8_t byte_a = 0;

  bool operator==(const RelayType17&) const = default;
};

// 18
struct RelayType18 {
  std::uint32_t word_a = 0;
  std::uint64_t wide_a = 0;
  std::uint8_t byte_a = 0;
  std::uint8_t percent = 0;  // at most 100
  std::uint16_t short_a = 0;
  std::uint16_t short_b = 0;
  WireAddr addr;

  bool operator==(const RelayType18&) const = default;
};

// 19
struct RelayType19 {
  wire::RoomCode room_code{};
  std::uint8_t mode = 0;  // 0..4
  std::uint8_t byte_a = 0;
  std::uint32_t word_a = 0;
  std::uint32_t word_b = 0;
  WireAddr addr;
  std::uint32_t word_c = 0;

  bool operator==(const RelayType19&) const = default;
};

// 20
struct RelayType20 {
  wire::RoomCode room_code{};
  std::uint32_t word_a = 0;  // receivers refuse 0
  std::uint32_t word_b = 0;

  bool operator==(const RelayType20&) const = default;
};

// 21: a dedicated server's own listing, sent to the master relays.
struct ServerHeartbeat {
  std::uint64_t server_id = 0;    // receivers refuse 0
  std::uint16_t flags = kListingAlwaysSet | kListingDedicated;  // bit 7 always set
  std::uint16_t players = 0;      // at most max_players once decoded
  std::uint16_t max_players = 1;  // 1..64
  std::uint16_t port = 0;         // the server's UDP port
  std::optional<wire::RoomCode> room_code;
  std::string name;
  std::string host_name;
  std::string description;
  std::string tags;
  std::string public_addr;
  std::string version;

  bool operator==(const ServerHeartbeat&) const = default;
};

// 22
struct ServerUnregister {
  std::uint64_t server_id = 0;  // receivers refuse 0

  bool operator==(const ServerUnregister&) const = default;
};

// 23
struct ServerListRequest {
  std::uint32_t nonce = 0;

  bool operator==(const ServerListRequest&) const = default;
};

// 24: one page of the server list; as many listings as fit (at most 64).
struct ServerListPage {
  std::uint32_t nonce = 0;  // the request's
  std::uint8_t page_index = 0;
  std::uint8_t page_count = 1;  // at least 1; page_index below it
  std::vector<ServerListing> listings;

  bool operator==(const ServerListPage&) const = default;
};
inline constexpr std::size_t kMaxListingsPerPage = 64;

// Anything the decoder cannot accept.
struct Invalid {
  bool operator==(const Invalid&) const = default;
};

// The alternatives in wire-type order: index() + 1 is the wire type.
using RelayMessage =
    std::variant<HostLobby, LobbyHosted, JoinLobby, LobbyJoined, PeerJoined, RelayData,
                 RelayType7, RelayType8, RelayError, LobbyListRequest, LobbyList, LobbyUpdate,
                 RelayType13, Ping, Pong, RelayType16, RelayType17, RelayType18, RelayType19,
                 RelayType20, ServerHeartbeat, ServerUnregister, ServerListRequest,
                 ServerListPage, Invalid>;

inline bool is_invalid(const RelayMessage& m) { return std::holds_alternative<Invalid>(m); }
// 1..24, or 0 for Invalid.
std::uint8_t wire_type_of(const RelayMessage& m);

// Never fails and never writes more than 1200 bytes: texts are cut, lists
// stop at the first record that no longer fits. Invalid encodes as nothing.
wire::Bytes encode_relay_message(const RelayMessage& message);

// Invalid for anything malformed; never throws.
RelayMessage decode_relay_message(wire::ByteView datagram);

}  // namespace tovrik::tvrl
