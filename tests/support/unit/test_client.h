// A game client for end-to-end tests: one UDP socket on 127.0.0.1 that speaks
// the protocol to a running server through the proto/ codecs. It joins, sends
// player states, chat lines, game messages and raw datagrams, and receives and
// decodes what the server sends back, always with a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"
#include "proto/admission.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "proto/tvcp_state.h"
#include "proto/wire.h"

namespace tovrik::testing {

using namespace std::chrono_literals;

// A join reply as a client reads it (the server only ever writes them).
struct ReceivedJoinReply {
  tvsa::JoinReply reply;
  std::optional<std::uint8_t> capabilities;  // none when the byte is absent
};
std::optional<ReceivedJoinReply> decode_join_reply(wire::ByteView datagram);

// A join request as the in-game module writes it (the server only reads them).
wire::Bytes encode_join_request(const tvsa::JoinRequest& request);

// What kind of datagram the server sent.
bool is_join_reply(wire::ByteView d);
bool is_tvcp_kind(wire::ByteView d, std::uint8_t kind);
// A game message (TVCP kind 4) of this inner kind.
bool is_game_message(wire::ByteView d, std::uint8_t inner_kind);

class TestClient {
 public:
  // Binds `bind_ip` (a loopback address: 127.0.0.1, 127.0.0.2, ...) on a free
  // port; everything goes to 127.0.0.1:`server_port`.
  explicit TestClient(std::uint16_t server_port, std::string_view bind_ip = "127.0.0.1");

  // Like a game client, the test client answers an admitting join reply at
  // once with one datagram of the session (a game message too short to mean
  // anything), which shows the server that this address receives; only then
  // does the server go on with the join. A client told to stay silent sends
  // nothing of its own accord.
  void stay_silent_after_join() { answer_admission_ = false; }

  const platform::SocketAddr& local_addr() const { return local_; }
  std::uint16_t local_port() const { return local_.port(); }
  // The id of the last admitting join reply seen, 0 before.
  std::uint32_t session_id() const { return session_id_; }

  void send_raw(wire::ByteView datagram);
  void send_join(const tvsa::JoinRequest& request);
  void send_join(std::string_view uid, std::string_view name, std::uint64_t password_digest = 0);
  void send_state(const tvcp::PlayerState& state);
  void send_chat(std::string_view text, std::string_view sender_name = "me");
  void send_game(const tvcp::GameMessage& message);
  void send_leave();

  // Sends a join request and waits for the server's join reply (other
  // datagrams that arrive first are kept for the receive calls below). When
  // the reply admits and the client answered it, also waits until the server
  // has gone on with the join (its welcome has begun: the money update, kept
  // too), so that the session exists when this returns.
  std::optional<ReceivedJoinReply> join(std::string_view uid, std::string_view name,
                                        std::uint64_t password_digest = 0,
                                        std::uint8_t join_mode = 0,
                                        std::chrono::milliseconds timeout = 2s);

  // The next datagram from the server (oldest kept one first).
  std::optional<wire::Bytes> receive(std::chrono::milliseconds timeout = 2s);
  // The first datagram that satisfies `pred`; the others are kept, in order.
  std::optional<wire::Bytes> receive_matching(const std::function<bool(wire::ByteView)>& pred,
                                              std::chrono::milliseconds timeout = 2s);
  // Every datagram up to and including the first that satisfies `pred` (kept
  // ones first); none when it does not come in time (what arrived is kept).
  std::optional<std::vector<wire::Bytes>> receive_until(const std::function<bool(wire::ByteView)>& pred,
                                                        std::chrono::milliseconds timeout = 2s);
  // Every datagram that arrives until none has come for `quiet` (kept ones first).
  std::vector<wire::Bytes> receive_all(std::chrono::milliseconds quiet = 300ms);
  // Drops what has been kept or is waiting on the socket.
  void discard_pending(std::chrono::milliseconds quiet = 150ms);

  // Typed waits: the first datagram of that type; others are kept.
  std::optional<ReceivedJoinReply> receive_join_reply(std::chrono::milliseconds timeout = 2s);
  std::optional<tvcp::ChatMessage> receive_chat(std::chrono::milliseconds timeout = 2s);
  std::optional<tvcp::GameMessage> receive_game(std::uint8_t inner_kind,
                                                std::chrono::milliseconds timeout = 2s);
  std::optional<tvcp::PlayerState> receive_state(std::chrono::milliseconds timeout = 2s);

 private:
  std::optional<wire::Bytes> receive_socket(std::chrono::milliseconds timeout);
  // Receives into kept_ until a datagram satisfying `pred` is there.
  bool wait_kept(const std::function<bool(wire::ByteView)>& pred, std::chrono::milliseconds timeout);
  void note_join_reply(wire::ByteView datagram);

  platform::UdpSocket socket_;
  platform::SocketAddr local_;
  platform::SocketAddr server_;
  std::deque<wire::Bytes> kept_;
  std::uint32_t session_id_ = 0;
  std::uint32_t answered_session_ = 0;
  bool answer_admission_ = true;
  std::uint16_t chat_sequence_ = 0;
};

// A player state at a position, named `name`, of kind 1 or 2.
tvcp::PlayerState make_state(std::string_view name, wire::Vec3 position,
                             std::uint8_t kind = tvcp::kKindPlayerStateRoutine);

}  // namespace tovrik::testing
