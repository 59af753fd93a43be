/*
 * Turns relay messages into datagrams and back. Encoding writes a header with a zero length, lets
 * Encoder write the payload of the variant's active alternative, then patches the length in.
 * Decoding checks the header, bounds a reader to the declared payload and hands it to the read
 * function of that type; when one of these steps refuses the input, the result is Invalid, not a
 * half-filled message. The writer and the reader of a type must agree on field order and padding
 * byte for byte, so a layout change in one needs the same change in the other.
 */
#include "proto/tvrl.h"

#include <algorithm>
#include <cstring>

#include "proto/text.h"

namespace tovrik::tvrl {
namespace {

using wire::RoomCode;
using wire::WireReader;
using wire::WireWriter;

// Marker bytes that open the optional tails. A reader that finds another byte in that place leaves
// the tail fields at their defaults and still accepts the message.
constexpr std::uint8_t kHostLobbyTail = 0xA1;
constexpr std::uint8_t kJoinLobbyTail = 0xA2;
// 1 + 6 + 8 = 15 bytes. read_host_lobby asks for all of them before it looks at the marker, so the
// reads behind the marker have their bytes.
constexpr std::size_t kHostLobbyTailLen = 15;  // marker, room code, u64

// An unknown mode becomes 0 instead of failing the message: 3 stays 3, 4 becomes 0. The readers
// apply this; Encoder writes join_mode as it stands.
std::uint8_t join_mode_of(std::uint8_t v) { return v <= 3 ? v : 0; }
// Applied on writing and on reading, so a decoded limit lies in 2 to 16 whatever the sender put
// in: 0 becomes 2, 40 becomes 16.
std::uint8_t lobby_max_players(std::uint8_t v) { return std::clamp<std::uint8_t>(v, 2, 16); }
std::uint16_t listing_max_players(std::uint16_t v) {
  return std::clamp<std::uint16_t>(v, 1, kMaxListingPlayers);
}
// Caps instead of refusing: 250 with a cap of 100 gives 100.
std::uint8_t at_most(std::uint8_t v, std::uint8_t hi) { return v > hi ? hi : v; }

bool is_set(const std::optional<RoomCode>& code) {
  // An empty optional and a code holding the none value count alike as not set. The first half of
  // the test must stay first, since it guards the dereference.
  return code && !wire::is_room_code_none(*code);
}

// A room code that must be present and valid.
std::optional<RoomCode> read_required_code(WireReader& r) {
  auto code = r.read_room_code();
  // A short read and a malformed code fail alike, so callers can store the result after one test.
  if (!code || !wire::is_room_code(*code)) return std::nullopt;
  return code;
}

// An optional room code: six zero bytes are none, anything else must be valid.
// False when the read or the check fails.
bool read_optional_code(WireReader& r, std::optional<RoomCode>& out) {
  auto code = r.read_room_code();
  if (!code) return false;
  // The none test comes before the validity test because none is a legal value here. It clears
  // out, so a code held from before does not survive.
  if (wire::is_room_code_none(*code)) {
    out.reset();
    return true;
  }
  if (!wire::is_room_code(*code)) return false;
  out = *code;
  return true;
}

// Takes six bytes in either case, which keeps the fields behind it at fixed offsets.
// read_optional_code turns the zeros back into an empty optional.
void write_optional_code(const std::optional<RoomCode>& code, WireWriter& w) {
  if (is_set(code))
    w.room_code(*code);
  else
    w.zeros(6);
}

std::string or_default(std::string text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// The six listing texts, cut to their limits, in wire order.
struct ListingTexts {
  std::array<std::string, 6> cut;
  // Bytes of the six texts alone, without the six length bytes.
  std::size_t total() const {
    std::size_t n = 0;
    for (const auto& t : cut) n += t.size();
    return n;
  }
};
// Entry i must match entry i of the pointer arrays in listing_texts and read_listing_texts. Each
// limit must also fit in one byte, since the lengths travel as u8.
constexpr std::array<std::size_t, 6> kListingLimits = {
    kMaxListingNameLen, kMaxListingHostLen, kMaxListingDescriptionLen,
    kMaxListingTagsLen, kMaxListingAddrLen, kMaxListingVersionLen};

// Serves ServerListing and ServerHeartbeat, which name these six fields alike. The array holds
// pointers, so the full texts are not copied before the cut.
template <class T>
ListingTexts listing_texts(const T& l) {
  const std::array<const std::string*, 6> in = {&l.name, &l.host_name, &l.description,
                                                &l.tags, &l.public_addr, &l.version};
  ListingTexts out;
  for (std::size_t i = 0; i < 6; ++i) out.cut[i] = text::cut_text_lossy(*in[i], kListingLimits[i]);
  return out;
}

// The six lengths go out before the first text. A name of three letters with the other texts empty
// gives 3, 0, 0, 0, 0, 0 and then the three letters.
void write_listing_texts(const ListingTexts& t, WireWriter& w) {
  for (const auto& s : t.cut) w.u8(static_cast<std::uint8_t>(s.size()));
  for (const auto& s : t.cut) w.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Reads the six lengths then the six texts; false when a length is above its
// limit or a text is short.
template <class T>
bool read_listing_texts(WireReader& r, T& l) {
  std::array<std::uint8_t, 6> lens{};
  for (std::size_t i = 0; i < 6; ++i) {
    auto n = r.read_u8();
    if (!n || *n > kListingLimits[i]) return false;
    lens[i] = *n;
  }
  // The fields are filled one after another, so a failure midway leaves l partly written. Callers
  // must drop it on false.
  const std::array<std::string*, 6> out = {&l.name, &l.host_name, &l.description,
                                           &l.tags, &l.public_addr, &l.version};
  for (std::size_t i = 0; i < 6; ++i) {
    auto s = r.read_fixed_str(lens[i]);
    if (!s) return false;
    *out[i] = std::move(*s);
  }
  return true;
}

// Returns the encoded length and hands the cut texts back through name and host, so what is
// measured is exactly what write_lobby_record_cut writes. A 10-byte name and a 4-byte host give
// the fixed length plus 14.
std::size_t lobby_record_len(const LobbyRecord& l, std::string& name, std::string& host) {
  name = text::cut_text_lossy(l.name, kMaxLobbyNameLen);
  host = text::cut_text_lossy(l.host_name, kMaxLobbyHostLen);
  return kLobbyRecordFixedLen + name.size() + host.size();
}

// Expects the texts as cut by lobby_record_len. It does not cut them itself, and the casts would
// truncate a length above 255.
void write_lobby_record_cut(const LobbyRecord& l, const std::string& name, const std::string& host,
                            WireWriter& w) {
  w.room_code(l.room_code).u8(l.players).u8(lobby_max_players(l.max_players)).u8(l.flags);
  w.u8(static_cast<std::uint8_t>(name.size())).u8(static_cast<std::uint8_t>(host.size()));
  w.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  w.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(host.data()), host.size()));
}

// Expects t to come from listing_texts(l). The player count goes out as given; only the limit is
// clamped.
void write_listing_cut(const ServerListing& l, const ListingTexts& t, WireWriter& w) {
  w.u64(l.server_id);
  write_optional_code(l.room_code, w);
  w.u16(l.flags).u16(l.players).u16(listing_max_players(l.max_players)).u8(l.region);
  write_listing_texts(t, w);
}

}  // namespace

// ---- Records ---------------------------------------------------------------

void write_wire_addr(const WireAddr& a, WireWriter& w) {
  // The second byte is padding, written as zero and ignored by read_wire_addr. It puts the port at
  // offset 2 and the address at offset 4.
  w.u8(a.family).u8(0).u16(a.port);
  w.bytes(wire::ByteView(a.address.data(), a.address.size()));
}

std::optional<WireAddr> read_wire_addr(WireReader& r) {
  auto b = r.read_bytes(kWireAddrLen);
  if (!b) return std::nullopt;
  WireAddr a;
  a.family = (*b)[0];
  // An unknown family fails the record and with it the whole message. kFamilyNone is accepted, so
  // a message can carry an address record without an address.
  if (a.family != kFamilyNone && a.family != kFamilyIpv4 && a.family != kFamilyIpv6) return std::nullopt;
  // Low byte first: 0x39 then 0x30 gives 0x3039, which is port 12345.
  a.port = static_cast<std::uint16_t>((*b)[2] | (*b)[3] << 8);
  std::memcpy(a.address.data(), b->data() + 4, a.address.size());
  return a;
}

void write_peer_record(const PeerRecord& p, WireWriter& w) {
  w.u32(p.peer_id).u8(p.join_mode).u8(p.peer_flags).u16(p.peer_value);
  write_wire_addr(p.addr, w);
  // The length of the name is known only after w.text has cut it, so a zero holds the place and is
  // overwritten at the end. An offset is kept rather than a pointer because the buffer may grow in
  // between.
  const std::size_t len_at = w.size();
  w.u8(0);
  const std::size_t n = w.text(p.name, kMaxPeerNameLen);
  // Fills the name field to its full width. Records follow each other without separators, so a
  // shorter one would shift all that come after it.
  w.zeros(kMaxPeerNameLen - n);
  w.buffer()[len_at] = static_cast<std::uint8_t>(n);
}

std::optional<PeerRecord> read_peer_record(WireReader& r) {
  // The fixed reads below are dereferenced without a test, so kPeerRecordLen has to cover the
  // whole record, name field included.
  if (r.remaining() < kPeerRecordLen) return std::nullopt;
  PeerRecord p;
  p.peer_id = *r.read_u32();
  p.join_mode = join_mode_of(*r.read_u8());
  p.peer_flags = *r.read_u8();
  p.peer_value = *r.read_u16();
  auto addr = read_wire_addr(r);
  if (!addr) return std::nullopt;
  p.addr = *addr;
  const std::uint8_t name_len = *r.read_u8();
  // The full field is read whatever name_len says, which leaves the reader at the start of the
  // next record. A name_len above the field size is cut to it, where read_host_lobby and
  // read_join_lobby refuse the message.
  const wire::ByteView field = *r.read_bytes(kMaxPeerNameLen);
  // The name is the first name_len bytes of the field, zero bytes included.
  const std::size_t n = std::min<std::size_t>(name_len, kMaxPeerNameLen);
  const std::string decoded =
      text::decode_lossy(std::string_view(reinterpret_cast<const char*>(field.data()), n));
  // Trimming comes before the default, so a name that trims to nothing also becomes "Peer".
  p.name = or_default(std::string(text::trim(decoded)), "Peer");
  return p;
}

std::optional<LobbyRecord> read_lobby_record(WireReader& r) {
  // The fixed part is the 6-byte code and five single bytes. The two texts are checked separately,
  // because their lengths are known only once it has been read.
  if (r.remaining() < kLobbyRecordFixedLen) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  LobbyRecord l;
  l.room_code = *code;
  l.players = *r.read_u8();
  l.max_players = lobby_max_players(*r.read_u8());
  l.flags = *r.read_u8();
  const std::uint8_t name_len = *r.read_u8();
  const std::uint8_t host_len = *r.read_u8();
  if (name_len > kMaxLobbyNameLen || host_len > kMaxLobbyHostLen) return std::nullopt;
  auto name = r.read_fixed_str(name_len);
  // A failed name read leaves host empty too, so the one test below covers both texts.
  auto host = name ? r.read_fixed_str(host_len) : std::nullopt;
  if (!host) return std::nullopt;
  l.name = or_default(std::move(*name), "Public Lobby");
  l.host_name = or_default(std::move(*host), "Host");
  return l;
}

std::optional<ServerListing> read_server_listing(WireReader& r) {
  if (r.remaining() < kServerListingFixedLen) return std::nullopt;
  ServerListing l;
  l.server_id = *r.read_u64();
  if (!read_optional_code(r, l.room_code)) return std::nullopt;
  l.flags = *r.read_u16();
  l.players = *r.read_u16();
  l.max_players = listing_max_players(*r.read_u16());
  l.region = *r.read_u8();
  if (!read_listing_texts(r, l)) return std::nullopt;
  // Only the name gets a default; the other five texts may stay empty.
  if (l.name.empty()) l.name = "Server";
  return l;
}

// ---- Messages --------------------------------------------------------------

bool HostLobby::extended() const { return is_set(room_code) || wide_a != 0; }

// The type number is the position in the variant plus one, so the order of the alternatives is
// part of the protocol. Moving one, or inserting one before the end, renumbers messages and breaks
// the match with the switch in decode_relay_message.
std::uint8_t wire_type_of(const RelayMessage& m) {
  return is_invalid(m) ? 0 : static_cast<std::uint8_t>(m.index() + 1);
}

namespace {

// Writes payloads only. The header is already in the buffer when it runs, so w.size() counts from
// the start of the datagram, which the fit tests of the two list messages rely on.
struct Encoder {
  WireWriter& w;

  void operator()(const HostLobby& m) {
    w.u32(m.word_a).u8(m.join_mode);
    // The length byte stands before short_a and the name behind it, so the byte is reserved here
    // and filled in once the name has been written.
    const std::size_t len_at = w.size();
    w.u8(0).u16(m.short_a);
    const std::size_t n = w.text(m.host_name, kMaxPeerNameLen);
    w.buffer()[len_at] = static_cast<std::uint8_t>(n);
    // The tail is left out when it would carry nothing. With wide_a set but no code it still takes
    // 15 bytes: marker, six zeros and the u64.
    if (m.extended()) {
      w.u8(kHostLobbyTail);
      write_optional_code(m.room_code, w);
      w.u64(m.wide_a);
    }
  }
  void operator()(const LobbyHosted& m) {
    w.room_code(m.room_code).u8(m.byte_a).u8(0);
    write_wire_addr(m.addr, w);
  }
  void operator()(const JoinLobby& m) {
    w.room_code(m.room_code).u8(m.join_mode);
    const std::size_t len_at = w.size();
    // Zero for the name length, then the rest of the fixed part. That part is 6 + 1 + 1 + 4 + 2 +
    // 2 = 16 bytes, the minimum read_join_lobby asks for.
    w.u8(0).u32(m.word_a).u16(m.short_a).zeros(2);
    const std::size_t n = w.text(m.player_name, kMaxPeerNameLen);
    w.buffer()[len_at] = static_cast<std::uint8_t>(n);
    if (m.extended()) w.u8(kJoinLobbyTail).u64(m.wide_a);
  }
  void operator()(const LobbyJoined& m) {
    // The count byte and the loop use the same capped number. Peers beyond the cap are dropped,
    // and the reader is never told of a record that is not there.
    const std::size_t count = std::min(m.peers.size(), kMaxLobbyPeers);
    w.room_code(m.room_code).u8(m.byte_a).u8(static_cast<std::uint8_t>(count)).u32(m.word_a);
    write_wire_addr(m.addr, w);
    for (std::size_t i = 0; i < count; ++i) write_peer_record(m.peers[i], w);
  }
  void operator()(const PeerJoined& m) {
    w.room_code(m.room_code).zeros(2);
    write_peer_record(m.peer, w);
  }
  void operator()(const RelayData& m) {
    w.room_code(m.room_code).zeros(2).u32(m.word_a).u32(m.word_b);
    // The data has no length field: read_relay_data takes whatever is left of the payload. Nothing
    // may therefore be written behind it.
    const std::size_t n = std::min(m.data.size(), kMaxRelayData);
    w.bytes(wire::ByteView(m.data.data(), n));
  }
  void operator()(const RelayType7& m) {
    w.room_code(m.room_code).zeros(2).u32(m.word_a).u32(m.word_b);
  }
  void operator()(const RelayType8& m) { w.room_code(m.room_code).zeros(2).u32(m.word_a); }
  void operator()(const RelayError& m) { w.u8(m.code).len_str(m.text, kMaxRelayErrorTextLen); }
  void operator()(const LobbyListRequest&) {}
  void operator()(const LobbyList& m) {
    // How many records fit is known only after the loop, so the count byte is reserved and
    // patched.
    const std::size_t count_at = w.size();
    w.u8(0);
    std::size_t written = 0;
    std::string name, host;
    for (const auto& l : m.lobbies) {
      if (written >= kMaxLobbyListRecords) break;
      // The size is tested before anything is written, so a record is never cut in half. The first
      // one that does not fit ends the list, even if a later one is shorter, so the sent records
      // are always the first ones in order.
      if (w.size() + lobby_record_len(l, name, host) > wire::kMaxDatagram) break;
      write_lobby_record_cut(l, name, host, w);
      ++written;
    }
    w.buffer()[count_at] = static_cast<std::uint8_t>(written);
  }
  void operator()(const LobbyUpdate& m) {
    write_optional_code(m.room_code, w);
    w.u8(m.byte_a).u8(lobby_max_players(m.max_players)).u32(m.word_a);
    w.len_str(m.name, kMaxLobbyNameLen);
  }
  void operator()(const RelayType13& m) {
    w.room_code(m.room_code).u8(m.flag ? 1 : 0).u8(0).u32(m.word_a).u32(m.word_b);
  }
  void operator()(const Ping& m) { w.u32(m.nonce).u64(m.timestamp); }
  void operator()(const Pong& m) { w.u32(m.nonce).u64(m.timestamp); }
  void operator()(const RelayType16& m) {
    w.room_code(m.room_code).u8(m.flag ? 1 : 0).u8(0).u32(m.word_a);
  }
  void operator()(const RelayType17& m) { w.u32(m.word_a).u64(m.wide_a).u8(m.byte_a).zeros(3); }
  void operator()(const RelayType18& m) {
    w.u32(m.word_a).u64(m.wide_a).u8(m.byte_a).u8(at_most(m.percent, 100));
    w.u16(m.short_a).u16(m.short_b).zeros(2);
    write_wire_addr(m.addr, w);
  }
  void operator()(const RelayType19& m) {
    w.room_code(m.room_code).u8(m.mode).u8(m.byte_a).u32(m.word_a).u32(m.word_b);
    write_wire_addr(m.addr, w);
    w.u32(m.word_c);
  }
  void operator()(const RelayType20& m) { w.room_code(m.room_code).zeros(2).u32(m.word_a).u32(m.word_b); }
  void operator()(const ServerHeartbeat& m) {
    // The dedicated bit goes out whatever m.flags holds, and read_heartbeat sets it again on
    // arrival.
    w.u64(m.server_id).u16(static_cast<std::uint16_t>(m.flags | kListingDedicated));
    w.u16(m.players).u16(listing_max_players(m.max_players)).u16(m.port);
    write_optional_code(m.room_code, w);
    write_listing_texts(listing_texts(m), w);
  }
  void operator()(const ServerUnregister& m) { w.u64(m.server_id); }
  void operator()(const ServerListRequest& m) { w.u32(m.nonce); }
  void operator()(const ServerListPage& m) {
    // A page count of 0 goes out as 1, so an empty result is page 0 of 1. read_list_page wants
    // page_index below page_count and would refuse 0 of 0.
    w.u32(m.nonce).u8(m.page_index).u8(m.page_count == 0 ? 1 : m.page_count);
    const std::size_t count_at = w.size();
    w.u8(0);
    std::size_t written = 0;
    for (const auto& l : m.listings) {
      if (written >= kMaxListingsPerPage) break;
      const ListingTexts t = listing_texts(l);
      // The same rule as for LobbyList: test first, stop at the first listing that does not fit.
      // The cut texts are measured here and passed on, so the test and the write agree.
      if (w.size() + kServerListingFixedLen + t.total() > wire::kMaxDatagram) break;
      write_listing_cut(l, t, w);
      ++written;
    }
    w.buffer()[count_at] = static_cast<std::uint8_t>(written);
  }
  // encode_relay_message returns before the visit for this alternative, but std::visit needs an
  // overload for each one.
  void operator()(const Invalid&) {}
};

// Each reader gets a reader positioned at the payload and bounded by it, and
// checks first that the fixed part of its payload is there, so the reads of
// that part cannot fail.
std::optional<HostLobby> read_host_lobby(WireReader& r) {
  // 4 + 1 + 1 + 2 = 8 bytes before the name.
  if (r.remaining() < 8) return std::nullopt;
  HostLobby m;
  m.word_a = *r.read_u32();
  m.join_mode = join_mode_of(*r.read_u8());
  const std::uint8_t name_len = *r.read_u8();
  m.short_a = *r.read_u16();
  if (name_len > kMaxPeerNameLen) return std::nullopt;
  auto name = r.read_fixed_str(name_len);
  if (!name) return std::nullopt;
  m.host_name = or_default(std::move(*name), "Host");
  // The length test must come first, because reading the marker consumes a byte. Fewer than 15
  // bytes or another marker means no tail, and the leftover bytes are ignored. With the right
  // marker, a malformed code fails the whole message.
  if (r.remaining() >= kHostLobbyTailLen && *r.read_u8() == kHostLobbyTail) {
    if (!read_optional_code(r, m.room_code)) return std::nullopt;
    m.wide_a = *r.read_u64();
  }
  return m;
}

std::optional<LobbyHosted> read_lobby_hosted(WireReader& r) {
  // 6 for the code, 2 single bytes and 20 for the address.
  if (r.remaining() < 28) return std::nullopt;
  LobbyHosted m;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  m.room_code = *code;
  m.byte_a = *r.read_u8();
  (void)r.read_u8();
  auto addr = read_wire_addr(r);
  if (!addr) return std::nullopt;
  m.addr = *addr;
  return m;
}

std::optional<JoinLobby> read_join_lobby(WireReader& r) {
  if (r.remaining() < 16) return std::nullopt;
  JoinLobby m;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  m.room_code = *code;
  m.join_mode = join_mode_of(*r.read_u8());
  const std::uint8_t name_len = *r.read_u8();
  m.word_a = *r.read_u32();
  m.short_a = *r.read_u16();
  (void)r.read_bytes(2);
  if (name_len > kMaxPeerNameLen) return std::nullopt;
  auto name = r.read_fixed_str(name_len);
  if (!name) return std::nullopt;
  m.player_name = or_default(std::move(*name), "Peer");
  // More than 8 means at least 9: one marker byte and the u64.
  if (r.remaining() > 8 && *r.read_u8() == kJoinLobbyTail) m.wide_a = *r.read_u64();
  return m;
}

std::optional<LobbyJoined> read_lobby_joined(WireReader& r) {
  if (r.remaining() < 32) return std::nullopt;
  LobbyJoined m;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  m.room_code = *code;
  m.byte_a = *r.read_u8();
  const std::uint8_t count = *r.read_u8();
  m.word_a = *r.read_u32();
  // Refused rather than capped: taking fewer records than announced would hide a malformed
  // message.
  if (count > kMaxLobbyPeers) return std::nullopt;
  auto addr = read_wire_addr(r);
  if (!addr) return std::nullopt;
  m.addr = *addr;
  for (std::uint8_t i = 0; i < count; ++i) {
    // Each record checks its own length, so a count larger than the payload can hold fails the
    // message instead of giving a short list.
    auto p = read_peer_record(r);
    if (!p) return std::nullopt;
    m.peers.push_back(std::move(*p));
  }
  return m;
}

std::optional<PeerJoined> read_peer_joined(WireReader& r) {
  if (r.remaining() < 60) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  (void)r.read_bytes(2);
  auto p = read_peer_record(r);
  if (!p) return std::nullopt;
  return PeerJoined{*code, std::move(*p)};
}

std::optional<RelayData> read_relay_data(WireReader& r) {
  if (r.remaining() < 16) return std::nullopt;
  RelayData m;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  m.room_code = *code;
  (void)r.read_bytes(2);
  m.word_a = *r.read_u32();
  m.word_b = *r.read_u32();
  // At least one byte of data is required, so a payload of exactly 16 bytes is refused.
  const std::size_t n = r.remaining();
  if (n < 1 || n > kMaxRelayData) return std::nullopt;
  const wire::ByteView data = *r.read_bytes(n);
  m.data.assign(data.begin(), data.end());
  return m;
}

std::optional<RelayType7> read_type7(WireReader& r) {
  if (r.remaining() < 16) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  (void)r.read_bytes(2);
  RelayType7 m;
  m.room_code = *code;
  m.word_a = *r.read_u32();
  m.word_b = *r.read_u32();
  return m;
}

std::optional<RelayType8> read_type8(WireReader& r) {
  if (r.remaining() < 12) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  (void)r.read_bytes(2);
  return RelayType8{*code, *r.read_u32()};
}

std::optional<RelayError> read_relay_error(WireReader& r) {
  if (r.remaining() < 2) return std::nullopt;
  RelayError m;
  m.code = *r.read_u8();
  const std::uint8_t len = *r.read_u8();
  // An unknown code fails the message, unlike an unknown join mode, which is mapped to 0.
  if (m.code < 1 || m.code > 10 || len > kMaxRelayErrorTextLen) return std::nullopt;
  auto text = r.read_fixed_str(len);
  if (!text) return std::nullopt;
  m.text = std::move(*text);
  return m;
}

std::optional<LobbyList> read_lobby_list(WireReader& r) {
  auto count = r.read_u8();
  // A count of 0 is valid and gives an empty list.
  if (!count || *count > kMaxLobbyListRecords) return std::nullopt;
  LobbyList m;
  for (std::uint8_t i = 0; i < *count; ++i) {
    auto l = read_lobby_record(r);
    if (!l) return std::nullopt;
    m.lobbies.push_back(std::move(*l));
  }
  return m;
}

std::optional<LobbyUpdate> read_lobby_update(WireReader& r) {
  if (r.remaining() < 13) return std::nullopt;
  LobbyUpdate m;
  if (!read_optional_code(r, m.room_code)) return std::nullopt;
  m.byte_a = *r.read_u8();
  m.max_players = lobby_max_players(*r.read_u8());
  m.word_a = *r.read_u32();
  const std::uint8_t len = *r.read_u8();
  if (len > kMaxLobbyNameLen) return std::nullopt;
  auto name = r.read_fixed_str(len);
  if (!name) return std::nullopt;
  // No default here: an empty name stays empty, where read_lobby_record would put in "Public
  // Lobby".
  m.name = std::move(*name);
  return m;
}

std::optional<RelayType13> read_type13(WireReader& r) {
  if (r.remaining() < 16) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  RelayType13 m;
  m.room_code = *code;
  // Any nonzero byte counts as true; Encoder writes 1.
  m.flag = *r.read_u8() != 0;
  (void)r.read_u8();
  m.word_a = *r.read_u32();
  m.word_b = *r.read_u32();
  return m;
}

// Ping and Pong share one layout, 4 + 8 = 12 bytes, so one template reads both.
template <class T>
std::optional<T> read_probe(WireReader& r) {
  if (r.remaining() < 12) return std::nullopt;
  T m;
  m.nonce = *r.read_u32();
  m.timestamp = *r.read_u64();
  return m;
}

std::optional<RelayType16> read_type16(WireReader& r) {
  if (r.remaining() < 12) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  RelayType16 m;
  m.room_code = *code;
  m.flag = *r.read_u8() != 0;
  (void)r.read_u8();
  m.word_a = *r.read_u32();
  return m;
}

std::optional<RelayType17> read_type17(WireReader& r) {
  // The 16 include three padding bytes at the end that are not read. A payload of 13 bytes holds
  // all the fields but is still refused.
  if (r.remaining() < 16) return std::nullopt;
  RelayType17 m;
  m.word_a = *r.read_u32();
  m.wide_a = *r.read_u64();
  m.byte_a = *r.read_u8();
  return m;
}

std::optional<RelayType18> read_type18(WireReader& r) {
  if (r.remaining() < 40) return std::nullopt;
  RelayType18 m;
  m.word_a = *r.read_u32();
  m.wide_a = *r.read_u64();
  m.byte_a = *r.read_u8();
  m.percent = at_most(*r.read_u8(), 100);
  m.short_a = *r.read_u16();
  m.short_b = *r.read_u16();
  (void)r.read_bytes(2);
  auto addr = read_wire_addr(r);
  if (!addr) return std::nullopt;
  m.addr = *addr;
  return m;
}

std::optional<RelayType19> read_type19(WireReader& r) {
  // 6 + 1 + 1 + 4 + 4 + 20 + 4 = 40, the last four being word_c behind the address.
  if (r.remaining() < 40) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  RelayType19 m;
  m.room_code = *code;
  const std::uint8_t mode = *r.read_u8();
  // Modes above 4 become 0, in the same way as join_mode_of treats its values.
  m.mode = mode <= 4 ? mode : 0;
  m.byte_a = *r.read_u8();
  m.word_a = *r.read_u32();
  m.word_b = *r.read_u32();
  auto addr = read_wire_addr(r);
  if (!addr) return std::nullopt;
  m.addr = *addr;
  m.word_c = *r.read_u32();
  return m;
}

std::optional<RelayType20> read_type20(WireReader& r) {
  if (r.remaining() < 16) return std::nullopt;
  auto code = read_required_code(r);
  if (!code) return std::nullopt;
  (void)r.read_bytes(2);
  RelayType20 m;
  m.room_code = *code;
  m.word_a = *r.read_u32();
  m.word_b = *r.read_u32();
  // A zero word_a is refused here, though the other messages with a word_a accept it.
  if (m.word_a == 0) return std::nullopt;
  return m;
}

std::optional<ServerHeartbeat> read_heartbeat(WireReader& r) {
  if (r.remaining() < 28) return std::nullopt;
  ServerHeartbeat m;
  m.server_id = *r.read_u64();
  m.flags = static_cast<std::uint16_t>(*r.read_u16() | kListingDedicated);
  const std::uint16_t players = *r.read_u16();
  m.max_players = listing_max_players(*r.read_u16());
  // Capped by the limit after its own clamp, so players never exceeds max_players. With 5 players
  // and a limit of 0, the limit becomes 1 and so does the count.
  m.players = std::min(players, m.max_players);
  m.port = *r.read_u16();
  // Zero is not a valid server id; read_unregister applies the same rule.
  if (m.server_id == 0) return std::nullopt;
  if (!read_optional_code(r, m.room_code) || !read_listing_texts(r, m)) return std::nullopt;
  if (m.name.empty()) m.name = "Dedicated Server";
  return m;
}

std::optional<ServerUnregister> read_unregister(WireReader& r) {
  auto id = r.read_u64();
  if (!id || *id == 0) return std::nullopt;
  return ServerUnregister{*id};
}

std::optional<ServerListRequest> read_list_request(WireReader& r) {
  auto nonce = r.read_u32();
  if (!nonce) return std::nullopt;
  return ServerListRequest{*nonce};
}

std::optional<ServerListPage> read_list_page(WireReader& r) {
  if (r.remaining() < 7) return std::nullopt;
  ServerListPage m;
  m.nonce = *r.read_u32();
  m.page_index = *r.read_u8();
  m.page_count = *r.read_u8();
  const std::uint8_t count = *r.read_u8();
  // An index equal to the count is already out of range: with 3 pages the last index is 2. A
  // page_count of 0 is refused for any index.
  if (m.page_index >= m.page_count || count > kMaxListingsPerPage) return std::nullopt;
  for (std::uint8_t i = 0; i < count; ++i) {
    auto l = read_server_listing(r);
    if (!l) return std::nullopt;
    m.listings.push_back(std::move(*l));
  }
  return m;
}

template <class T>
RelayMessage or_invalid(std::optional<T> m) {
  if (!m) return Invalid{};
  return RelayMessage(std::move(*m));
}

}  // namespace

wire::Bytes encode_relay_message(const RelayMessage& message) {
  // Invalid has no wire form, so the result is empty. Callers must check for that before sending.
  if (is_invalid(message)) return {};
  WireWriter w(96);
  // Magic 4, version 1, type 1 and length 2 bytes. The length is a placeholder until the payload
  // has been written.
  w.u32(wire::kMagicTvrl).u8(wire::kVersionTvrl).u8(wire_type_of(message)).u16(0);
  std::visit(Encoder{w}, message);
  // Offset 6 is the length field, behind magic, version and type. It counts the payload alone: a
  // Ping stores 12.
  w.patch_u16(6, static_cast<std::uint16_t>(w.size() - kHeaderLen));
  return w.take();
}

RelayMessage decode_relay_message(wire::ByteView datagram) {
  // The lower bound makes the header reads below succeed and keeps datagram.size() - kHeaderLen
  // from wrapping around.
  if (datagram.size() < kHeaderLen || datagram.size() > wire::kMaxDatagram) return Invalid{};
  WireReader head(datagram);
  const auto magic = *head.read_u32();
  const auto version = *head.read_u8();
  const auto type = *head.read_u8();
  const auto payload_len = *head.read_u16();
  if (magic != wire::kMagicTvrl || version != wire::kVersionTvrl ||
      payload_len > datagram.size() - kHeaderLen)
    return Invalid{};
  // The reader ends at the declared length, not at the end of the datagram. Extra bytes behind the
  // payload are ignored and cannot pass for a tail or for relay data.
  WireReader r(datagram, kHeaderLen + payload_len, kHeaderLen);
  // The case numbers must equal wire_type_of for the same message. A new message needs an
  // alternative in the variant, an Encoder overload, a reader and a case here.
  switch (type) {
    case 1: return or_invalid(read_host_lobby(r));
    case 2: return or_invalid(read_lobby_hosted(r));
    case 3: return or_invalid(read_join_lobby(r));
    case 4: return or_invalid(read_lobby_joined(r));
    case 5: return or_invalid(read_peer_joined(r));
    case 6: return or_invalid(read_relay_data(r));
    case 7: return or_invalid(read_type7(r));
    case 8: return or_invalid(read_type8(r));
    case 9: return or_invalid(read_relay_error(r));
    // The request has no fields, so its payload is not looked at and need not be empty.
    case 10: return LobbyListRequest{};
    case 11: return or_invalid(read_lobby_list(r));
    case 12: return or_invalid(read_lobby_update(r));
    case 13: return or_invalid(read_type13(r));
    case 14: return or_invalid(read_probe<Ping>(r));
    case 15: return or_invalid(read_probe<Pong>(r));
    case 16: return or_invalid(read_type16(r));
    case 17: return or_invalid(read_type17(r));
    case 18: return or_invalid(read_type18(r));
    case 19: return or_invalid(read_type19(r));
    case 20: return or_invalid(read_type20(r));
    case 21: return or_invalid(read_heartbeat(r));
    case 22: return or_invalid(read_unregister(r));
    case 23: return or_invalid(read_list_request(r));
    case 24: return or_invalid(read_list_page(r));
    default: return Invalid{};
  }
}

}  // namespace tovrik::tvrl
