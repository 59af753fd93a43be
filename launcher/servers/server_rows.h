// Server-list rows from what a master relay lists: dedicated servers'
// listings, and peer-hosted lobbies brought into listing form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/servers/server_list.h"
#include "proto/tvrl.h"
#include "proto/wire.h"

namespace tovrik::launcher {

// A lobby in listing form: no server id, its room code, its flags with the
// public bit set, region code 254, and no description, tags, address or version.
tvrl::ServerListing listing_from_lobby(const tvrl::LobbyRecord& lobby);

// The row for one listing of `relay`, carrying the relay's ping (absent when
// the relay did not answer it).
ServerEntry build_server_row(const tvrl::ServerListing& listing, const RelayEndpoint& relay,
                             std::optional<std::uint32_t> ping_ms);

// The region text of a row: the relay's own name for the built-in relays,
// the region code's text for a "Custom" relay.
std::string region_label(std::string_view relay_name, std::uint8_t region_code);

// The display form of a room code, "ABC-DEF": printable ASCII stands for
// itself, every other byte shows as '?'. Always 7 characters.
std::string format_room_code(const wire::RoomCode& code);

}  // namespace tovrik::launcher
