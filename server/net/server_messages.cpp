/*
 * Builds the server's own datagrams as byte buffers and leaves the sending to the callers. Game
 * messages go through one helper that stamps the sender id and encodes the body, while chat lines
 * and refusals fill their own structures for their own encoders. No state is kept here, so the
 * caller supplies values such as the chat sequence.
 */
#include "server/net/server_messages.h"

#include <string>

#include "proto/admission.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"

namespace tovrik {
namespace {

// Taken by value so that a caller's temporary body, with its strings, is moved into the message.
wire::Bytes encode_from_server(tvcp::GameBody body) {
  tvcp::GameMessage m;
  m.sender_id = 0;
  m.body = std::move(body);
  return tvcp::encode_game_message(m);
}

}  // namespace

wire::Bytes encode_notice(std::string_view title, std::string_view text) {
  return encode_from_server(tvcp::Notice{std::string(title), std::string(text)});
}

wire::Bytes encode_teleport(float x, float y, float z) { return encode_from_server(tvcp::Teleport{x, y, z}); }

wire::Bytes encode_world_time(std::uint8_t hour, std::uint8_t minute, std::int16_t weather) {
  tvcp::WorldTime t;
  t.hour = hour;
  t.minute = minute;
  t.weather = weather;
  return encode_from_server(t);
}

wire::Bytes encode_spawn_vehicle(std::uint32_t model_hash, float x, float y, float z, float heading) {
  return encode_from_server(tvcp::SpawnVehicle{model_hash, x, y, z, heading});
}

wire::Bytes encode_money_update(std::int64_t cash, std::int64_t bank) {
  return encode_from_server(tvcp::MoneyUpdate{cash, bank});
}

wire::Bytes encode_permissions_update(std::uint32_t authority_id, bool admin) {
  return encode_from_server(tvcp::PermissionsUpdate{authority_id, admin});
}

wire::Bytes encode_server_chat(std::string_view sender_name, std::string_view text, std::uint16_t sequence,
                               bool from_server) {
  tvcp::ChatMessage m;
  m.chat_kind = 0;
  // `from_server` changes only the flags; the sender id stays 0 either way.
  m.chat_flags = from_server ? tvcp::kChatFlagsServer : 0;
  m.sender_id = 0;
  m.sequence = sequence;
  m.sender_name = std::string(sender_name);
  m.text = std::string(text);
  return tvcp::encode_chat_message(m);
}

// A refused join and an ended session get the same status and id, so only the text tells them
// apart, such as "Banned: " followed by the reason.
wire::Bytes encode_refusal(std::uint16_t max_players, std::string_view text) {
  tvsa::JoinReply reply;
  reply.status = tvsa::kStatusRefused;
  reply.session_id = 0;
  reply.max_players = max_players;
  reply.text = std::string(text);
  return tvsa::encode_join_reply(reply, 0);
}

}  // namespace tovrik
