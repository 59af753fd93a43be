/*
 * Plays a game client over one UDP socket. Datagrams come off the socket in receive_socket, and
 * each caller passes them to note_join_reply, which records the session and answers an admission.
 * What a wait does not want goes into kept_, which the receive calls search before the socket, so
 * waiting for one type loses nothing of another. Sends report no failure; a test notices one when
 * the expected answer times out.
 */
#include "tests/support/unit/test_client.h"

#include <stdexcept>

namespace tovrik::testing {

using Clock = std::chrono::steady_clock;

std::optional<ReceivedJoinReply> decode_join_reply(wire::ByteView d) {
  auto h = wire::read_header(d);
  // The smallest reply is the 6-byte header plus status (1), text length (1), session id (4) and
  // player limit (2), 14 bytes.
  if (!h || h->magic != wire::kMagicTvsa || h->version != wire::kVersionTvsa ||
      h->kind != tvsa::kTypeJoinReply || d.size() < 14)
    return std::nullopt;
  wire::WireReader r(d, 6);
  ReceivedJoinReply out;
  auto status = r.read_u8();
  auto text_len = r.read_u8();
  auto id = r.read_u32();
  auto max = r.read_u16();
  if (!status || !text_len || !id || !max) return std::nullopt;
  auto text = r.read_fixed_str(*text_len);
  if (!text) return std::nullopt;
  out.reply.status = *status;
  out.reply.session_id = *id;
  out.reply.max_players = *max;
  out.reply.text = *text;
  // The capabilities byte may be absent: with a text of 5 bytes, both 19 and 20 bytes are valid.
  // Anything left after it makes the reply malformed.
  if (auto cap = r.read_u8()) out.capabilities = *cap;
  if (r.remaining() != 0) return std::nullopt;
  return out;
}

wire::Bytes encode_join_request(const tvsa::JoinRequest& req) {
  wire::WireWriter w;
  w.header(wire::kMagicTvsa, wire::kVersionTvsa, tvsa::kTypeJoinRequest);
  w.u8(req.join_mode).zeros(5).u64(req.password_digest);
  // Both lengths come before both strings, which carry no terminator. A length has one byte, so
  // each string must fit in 255 bytes.
  w.u8(static_cast<std::uint8_t>(req.player_uid.size()));
  w.u8(static_cast<std::uint8_t>(req.display_name.size()));
  w.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(req.player_uid.data()), req.player_uid.size()));
  w.bytes(wire::ByteView(reinterpret_cast<const std::uint8_t*>(req.display_name.data()),
                         req.display_name.size()));
  return w.take();
}

bool is_join_reply(wire::ByteView d) {
  auto h = wire::read_header(d);
  return h && h->magic == wire::kMagicTvsa && h->kind == tvsa::kTypeJoinReply;
}

bool is_tvcp_kind(wire::ByteView d, std::uint8_t kind) {
  auto h = wire::read_header(d);
  return h && h->magic == wire::kMagicTvcp && h->kind == kind;
}

bool is_game_message(wire::ByteView d, std::uint8_t inner_kind) {
  // The inner kind is the first byte after the 6-byte header; the size check keeps d[6] in bounds.
  return is_tvcp_kind(d, tvcp::kKindGameMessage) && d.size() > 6 && d[6] == inner_kind;
}

TestClient::TestClient(std::uint16_t server_port, std::string_view bind_ip) {
  // Port 0 lets the system pick a free port, which local_addr reports after the bind.
  auto any = platform::SocketAddr::from_ip(bind_ip, 0);
  auto server = platform::SocketAddr::parse("127.0.0.1:" + std::to_string(server_port));
  if (!any || !server) throw std::runtime_error("loopback address");
  auto sock = platform::UdpSocket::bind(*any);
  if (!sock) throw std::runtime_error(sock.error().chain());
  socket_ = std::move(sock).value();
  auto local = socket_.local_addr();
  if (!local) throw std::runtime_error(local.error().chain());
  local_ = *local;
  server_ = *server;
}

void TestClient::send_raw(wire::ByteView datagram) { (void)socket_.send_to(datagram, server_); }

void TestClient::send_join(const tvsa::JoinRequest& request) { send_raw(encode_join_request(request)); }

void TestClient::send_join(std::string_view uid, std::string_view name, std::uint64_t password_digest) {
  tvsa::JoinRequest req;
  req.player_uid = std::string(uid);
  req.display_name = std::string(name);
  req.password_digest = password_digest;
  send_join(req);
}

void TestClient::send_state(const tvcp::PlayerState& state) {
  auto bytes = tvcp::encode_player_state(state);
  send_raw(bytes);
}

void TestClient::send_chat(std::string_view text, std::string_view sender_name) {
  tvcp::ChatMessage m;
  m.sender_name = std::string(sender_name);
  m.text = std::string(text);
  // The first line has sequence 1, and after 65535 the count wraps to 0. The sender id is 0 until
  // an admission has been seen.
  m.sequence = ++chat_sequence_;
  m.sender_id = session_id_;
  send_raw(tvcp::encode_chat_message(m));
}

void TestClient::send_game(const tvcp::GameMessage& message) { send_raw(tvcp::encode_game_message(message)); }

void TestClient::send_leave() {
  wire::WireWriter w;
  // A leave is the bare header, without a body.
  w.header(wire::kMagicTvcp, wire::kVersionTvcp, tvcp::kKindLeave);
  send_raw(w.buffer());
}

std::optional<ReceivedJoinReply> TestClient::join(std::string_view uid, std::string_view name,
                                                  std::uint64_t password_digest, std::uint8_t join_mode,
                                                  std::chrono::milliseconds timeout) {
  tvsa::JoinRequest req;
  req.player_uid = std::string(uid);
  req.display_name = std::string(name);
  req.password_digest = password_digest;
  req.join_mode = join_mode;
  // Comparing this after the reply tells whether note_join_reply answered a new session. A silent
  // client, a refusal or a session already answered leaves it unchanged, and then there is no
  // welcome to wait for.
  const std::uint32_t answered_before = answered_session_;
  send_join(req);
  auto reply = receive_join_reply(timeout);
  // The reply is returned even when the money update does not come. Each wait has its own
  // time-out, so the call can take twice `timeout`.
  if (reply && answered_session_ != answered_before) {
    (void)wait_kept([](wire::ByteView d) { return is_game_message(d, tvcp::MoneyUpdate::kNumber); }, timeout);
  }
  return reply;
}

// Unlike receive_matching, this leaves the match in kept_, where a later receive call can still
// find it.
bool TestClient::wait_kept(const std::function<bool(wire::ByteView)>& pred, std::chrono::milliseconds timeout) {
  for (const auto& d : kept_)
    if (pred(d)) return true;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto got = left > 0ms ? receive_socket(left) : std::nullopt;
    if (!got) return false;
    note_join_reply(*got);
    // Must be tested before the move below empties the datagram.
    const bool found = pred(*got);
    kept_.push_back(std::move(*got));
    if (found) return true;
  }
}

std::optional<wire::Bytes> TestClient::receive_socket(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::uint8_t buf[wire::kReceiveBuffer];
  for (;;) {
    // The cast drops fractions, so with 0.7 ms left this is 0 and the wait ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return std::nullopt;
    (void)socket_.set_receive_timeout(std::max(left, 1ms));
    auto got = socket_.receive(buf);
    // An error or an early time-out does not end the wait; the loop goes on until the deadline.
    if (!got) continue;
    if (got->status != platform::RecvStatus::Datagram) continue;
    // Datagrams from any address but the server's are dropped.
    if (!(got->from == server_)) continue;
    return wire::Bytes(buf, buf + got->length);
  }
}

// Runs once per datagram, as it comes off the socket and not when it is taken from kept_, so an
// admission is answered at once even if the test is waiting for something else.
void TestClient::note_join_reply(wire::ByteView d) {
  if (!is_join_reply(d)) return;
  auto r = decode_join_reply(d);
  if (!r || r->reply.status != tvsa::kStatusAdmitted) return;
  // Set before the check for silence, so session_id() is known for a silent client too.
  session_id_ = r->reply.session_id;
  // A repeated reply for the same session is not answered again.
  if (answer_admission_ && answered_session_ != session_id_) {
    answered_session_ = session_id_;
    // The 6-byte header and two zero bytes; the first zero stands where the inner kind goes.
    const std::uint8_t hello[] = {'T', 'V', 'C', 'P', wire::kVersionTvcp, tvcp::kKindGameMessage, 0, 0};
    send_raw(wire::ByteView(hello, sizeof hello));
  }
}

std::optional<wire::Bytes> TestClient::receive(std::chrono::milliseconds timeout) {
  if (!kept_.empty()) {
    auto out = std::move(kept_.front());
    kept_.pop_front();
    return out;
  }
  auto got = receive_socket(timeout);
  if (got) note_join_reply(*got);
  return got;
}

std::optional<wire::Bytes> TestClient::receive_matching(const std::function<bool(wire::ByteView)>& pred,
                                                        std::chrono::milliseconds timeout) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (pred(*it)) {
      auto out = std::move(*it);
      // Only the match is taken out; datagrams kept before and after it stay in order.
      kept_.erase(it);
      return out;
    }
  }
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return std::nullopt;
    auto got = receive_socket(left);
    if (!got) return std::nullopt;
    note_join_reply(*got);
    if (pred(*got)) return got;
    kept_.push_back(std::move(*got));
  }
}

std::optional<std::vector<wire::Bytes>> TestClient::receive_until(
    const std::function<bool(wire::ByteView)>& pred, std::chrono::milliseconds timeout) {
  std::vector<wire::Bytes> out;
  while (!kept_.empty()) {
    out.push_back(std::move(kept_.front()));
    kept_.pop_front();
    // Returning here leaves the later kept datagrams in kept_ for the next call.
    if (pred(out.back())) return out;
  }
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto got = left > 0ms ? receive_socket(left) : std::nullopt;
    if (!got) {
      // The loop above has emptied kept_, so putting everything back restores the order of
      // arrival.
      for (auto& d : out) kept_.push_back(std::move(d));
      return std::nullopt;
    }
    note_join_reply(*got);
    out.push_back(std::move(*got));
    if (pred(out.back())) return out;
  }
}

std::vector<wire::Bytes> TestClient::receive_all(std::chrono::milliseconds quiet) {
  std::vector<wire::Bytes> out(std::make_move_iterator(kept_.begin()), std::make_move_iterator(kept_.end()));
  // The elements were only moved from; without this, empty datagrams would stay queued.
  kept_.clear();
  // The quiet time starts anew with each datagram, so a server that sends more often than `quiet`
  // keeps this loop going.
  while (auto got = receive_socket(quiet)) {
    note_join_reply(*got);
    out.push_back(std::move(*got));
  }
  return out;
}

void TestClient::discard_pending(std::chrono::milliseconds quiet) { (void)receive_all(quiet); }

std::optional<ReceivedJoinReply> TestClient::receive_join_reply(std::chrono::milliseconds timeout) {
  auto got = receive_matching([](wire::ByteView d) { return is_join_reply(d); }, timeout);
  if (!got) return std::nullopt;
  // None can also mean that a reply came but did not decode; it has then been consumed.
  return decode_join_reply(*got);
}

std::optional<tvcp::ChatMessage> TestClient::receive_chat(std::chrono::milliseconds timeout) {
  auto got = receive_matching([](wire::ByteView d) { return is_tvcp_kind(d, tvcp::kKindChat); }, timeout);
  if (!got) return std::nullopt;
  return tvcp::decode_chat_message(*got);
}

std::optional<tvcp::GameMessage> TestClient::receive_game(std::uint8_t inner_kind,
                                                          std::chrono::milliseconds timeout) {
  auto got = receive_matching([inner_kind](wire::ByteView d) { return is_game_message(d, inner_kind); },
                              timeout);
  if (!got) return std::nullopt;
  return tvcp::decode_game_message(*got);
}

std::optional<tvcp::PlayerState> TestClient::receive_state(std::chrono::milliseconds timeout) {
  auto got = receive_matching(
      [](wire::ByteView d) {
        // The server's states may come as either kind, so both satisfy the wait.
        return is_tvcp_kind(d, tvcp::kKindPlayerState) || is_tvcp_kind(d, tvcp::kKindPlayerStateRoutine);
      },
      timeout);
  if (!got) return std::nullopt;
  return tvcp::decode_player_state(*got);
}

tvcp::PlayerState make_state(std::string_view name, wire::Vec3 position, std::uint8_t kind) {
  // Starts from the codec's defaults, so a test names only the fields it cares about.
  tvcp::PlayerState s = tvcp::default_player_state();
  s.kind = kind;
  s.name = std::string(name);
  s.position = position;
  return s;
}

}  // namespace tovrik::testing
