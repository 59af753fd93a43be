// The datagrams the server writes itself, always with sender id 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/tvcp_state.h"
#include "proto/wire.h"

namespace tovrik {

wire::Bytes encode_notice(std::string_view title, std::string_view text);
wire::Bytes encode_teleport(float x, float y, float z);
wire::Bytes encode_world_time(std::uint8_t hour, std::uint8_t minute, std::int16_t weather);
wire::Bytes encode_spawn_vehicle(std::uint32_t model_hash, float x, float y, float z, float heading);
wire::Bytes encode_money_update(std::int64_t cash, std::int64_t bank);
wire::Bytes encode_permissions_update(std::uint32_t authority_id, bool admin);
// A chat line of the server's own (chat_kind 0, sender id 0).
wire::Bytes encode_server_chat(std::string_view sender_name, std::string_view text, std::uint16_t sequence,
                               bool from_server);

// A refusal or a session end: status 0, id 0, no capability byte.
wire::Bytes encode_refusal(std::uint16_t max_players, std::string_view text);

}  // namespace tovrik
