// Sending to sessions: the small senders the rest of the server uses, over
// one fan-out that collects the addresses of the sessions a datagram is for.
//
// Every function here runs on the worker thread, takes the state lock only to
// read addresses or roles, and sends after releasing it. Send errors are
// ignored throughout.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/udp.h"
#include "proto/wire.h"

namespace tovrik {

struct UdpServer;

// One datagram once to one session, or to every session for id 0.
void send_to_player(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram);
// The same, every address served twice back to back.
void send_to_player_twice(UdpServer& server, std::uint32_t player_id, wire::ByteView datagram);
// One datagram once to every session but the sender, in one batched send.
void relay_to_others(UdpServer& server, std::uint32_t sender_id, wire::ByteView datagram);

// One datagram to one address, twice back to back (control messages that must
// survive one lost packet).
void send_datagram_twice(UdpServer& server, const platform::SocketAddr& to, wire::ByteView datagram);
// A chat line from "Server" to one address.
void send_server_chat(UdpServer& server, const platform::SocketAddr& to, std::string_view text);
// The player's admin flag and the world-sync authority, sent twice.
void send_player_permissions(UdpServer& server, std::uint32_t session_id);

}  // namespace tovrik
