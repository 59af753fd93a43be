/*
 * Takes one received datagram from its header's magic to the join, relay or client-message path;
 * client messages then go by kind to a handler. On the client path a sender without a session is
 * first checked for a waiting join, then the rate caps apply, then the handler decodes, checks
 * rights and relays to the others. Handlers lock server.state->mutex only to refresh last_seen and
 * to read or update the session, and let it go before they relay, answer or raise Lua events,
 * working on copies from there on. After raising events they call apply_script_actions.
 */
#include "server/net/dispatch.h"

#include <mutex>
#include <string>
#include <vector>

#include "proto/admission.h"
#include "proto/text.h"
#include "proto/tvcp_chat.h"
#include "proto/tvcp_game.h"
#include "proto/tvcp_kind6.h"
#include "proto/tvcp_kind7.h"
#include "proto/tvcp_kind8.h"
#include "proto/tvcp_state.h"
#include "proto/tvrl.h"
#include "server/lua/commands.h"
#include "server/lua/events.h"
#include "server/net/account_gate.h"
#include "server/net/admins.h"
#include "server/net/admission.h"
#include "server/net/join_replies.h"
#include "server/net/limits.h"
#include "server/net/relay.h"
#include "server/net/script_actions.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/session_end.h"

namespace tovrik {
namespace {

// Squared, so the check needs no square root: a step of (3, 4, 0) gives 9 + 16 = 25 and just
// counts as a move.
constexpr float kMoveEventDistanceSq = 25.0f;
constexpr std::chrono::milliseconds kMoveEventInterval{500};
// Upper bound on the damage passed on to other players; a claim of 750 goes out as 500.
constexpr float kMaxDamage = 500.0f;

constexpr std::string_view kGateCommandReply = "Please /register <password> or /login <password> first.";
constexpr std::string_view kGateChatReply = "Please /register <password> or /login <password> before chatting.";

// An authority of 0 means nobody holds the role, so it must be ruled out first or an id of 0 would
// match.
bool is_authority(const UdpServer& server, std::uint32_t id) {
  return server.world_sync_authority != 0 && server.world_sync_authority == id;
}

std::optional<std::uint32_t> session_of(const UdpServer& server, const platform::SocketAddr& from) {
  auto it = server.session_by_addr.find(from);
  if (it == server.session_by_addr.end()) return std::nullopt;
  return it->second;
}

// What the gates need to know about a sender, read while its last_seen is
// refreshed. `found` is false when the state has no session of that id.
struct Sender {
  bool found = false;
  bool logged_in = false;
  bool admin = false;
};

// Refreshes last_seen and reads the rights under one lock, then returns plain values so the caller
// can decode and relay without it. Callers run this before decoding, so even a message they then
// drop keeps the session fresh.
Sender refresh_sender(UdpServer& server, std::uint32_t id, Instant now) {
  std::lock_guard lock(server.state->mutex);
  auto& sessions = server.state->state.sessions;
  auto it = sessions.find(id);
  if (it == sessions.end()) return {};
  it->second.last_seen = now;
  return Sender{true, it->second.logged_in, session_is_admin(server, it->second)};
}

// Takes the state lock itself, so call it without holding that lock. The name is empty when the
// session has gone.
std::string session_name(UdpServer& server, std::uint32_t id) {
  std::lock_guard lock(server.state->mutex);
  auto& sessions = server.state->state.sessions;
  auto it = sessions.find(id);
  return it == sessions.end() ? std::string() : it->second.display_name;
}

// ---- TVSA -------------------------------------------------------------------

void dispatch_join_request(UdpServer& server, const platform::SocketAddr& from, wire::ByteView d,
                           Instant now) {
  auto request = tvsa::decode_join_request(d);
  if (!request) return;
  // The closing true marks a join asked for by an explicit request; the implicit join in
  // dispatch_player_state passes false here and to send_refusal.
  JoinRequestInput input{from, request->player_uid, request->display_name, request->join_mode,
                         request->password_digest, true};
  auto outcome = handle_join_request(server, input, now);
  if (auto* rejected = std::get_if<JoinRejected>(&outcome))
    send_refusal(server, from, rejected->text, rejected->token, true, now);
}

// ---- TVRL -------------------------------------------------------------------

void dispatch_relay_message(UdpServer& server, const platform::SocketAddr& from, wire::ByteView d) {
  // Only a ping is answered, with a pong built from it; other relay messages are ignored.
  auto message = tvrl::decode_relay_message(d);
  if (auto* ping = std::get_if<tvrl::Ping>(&message))
    (void)server.socket.send_to(tvrl::encode_relay_message(tvrl::pong_for(*ping)), from);
}

// ---- TVCP kinds 1 and 2: player state --------------------------------------

// `known`: the session of `from`, none when it has none.
void dispatch_player_state(UdpServer& server, const platform::SocketAddr& from, std::optional<std::uint32_t> known,
                           wire::ByteView d, Instant now) {
  auto state = tvcp::decode_player_state(d);
  if (!state || state->kind == tvcp::kKindLeave) return;

  if (!known) {
    // An implicit join. It waits, like any other, for the address to speak
    // again: its next datagram is the session's first.
    JoinRequestInput input{from, "", state->name, state->join_mode, 0, false};
    // An implicit join has no UID and a password digest of 0; only the name and join mode come
    // from the state. The state itself is not stored or relayed.
    auto outcome = handle_join_request(server, input, now);
    if (auto* rejected = std::get_if<JoinRejected>(&outcome))
      send_refusal(server, from, rejected->text, rejected->token, false, now);
    return;
  }
  const std::uint32_t id = *known;

  // The id in the datagram is the client's claim, so the id found by address replaces it. Both
  // this and the recomputed flags must be set before encoding, since the encoded bytes are relayed
  // and the same state is kept as last_state.
  state->session_id = id;
  state->flags = relayed_state_flags(state->flags, is_authority(server, id), server.config.friendly_fire,
                                     server.config.fair_play_no_godmode);
  const tvcp::PlayerStateBytes encoded = tvcp::encode_player_state(*state);

  // Copies of the session for the Lua events, taken under the lock and used after it is released.
  // An unset one means its event did not happen.
  std::optional<PlayerSession> moved, entered, died;
  std::uint64_t entered_model = 0;
  {
    std::lock_guard lock(server.state->mutex);
    auto& sessions = server.state->state.sessions;
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    PlayerSession& s = it->second;
    // Refreshed ahead of the login check, so a player still at the account gate counts as active
    // although the position is not taken.
    s.last_seen = now;
    if (!s.logged_in) return;

    // Read before the fields are overwritten, because the enter and death events fire on the
    // change. A player who stays dead over ten states raises one death event, not ten.
    const bool was_in_vehicle = s.in_vehicle;
    const bool was_dead = s.dead;
    const bool in_vehicle = tvcp::is_in_vehicle(*state);
    const bool dead = tvcp::is_dead(*state);
    s.x = state->position[0];
    s.y = state->position[1];
    s.z = state->position[2];
    s.heading = state->heading;
    // A zero hash leaves the last known model in place.
    if (state->model_hash != 0) s.model_hash = static_cast<std::int64_t>(state->model_hash);
    s.in_vehicle = in_vehicle;
    s.veh_model = in_vehicle ? state->veh_model : 0;
    s.dead = dead;
    // A name that is blank after trimming does not erase the one already held.
    if (auto name = text::trim(state->name); !name.empty()) s.display_name = std::string(name);
    s.last_state = *state;

    const float dx = s.x - s.last_move_pos[0];
    const float dy = s.y - s.last_move_pos[1];
    const float dz = s.z - s.last_move_pos[2];
    // When now is not later than the last event the span is zero rather than negative, so no event
    // fires.
    const auto since_move = now > s.last_move_at ? now - s.last_move_at : Clock::duration::zero();
    // Both limits must be met. Ten units covered in 200 ms give 100 >= 25 but fall short of 500
    // ms, so nothing fires; the reference position stays put, and the distance still counts once
    // the interval has passed.
    if (dx * dx + dy * dy + dz * dz >= kMoveEventDistanceSq && since_move >= kMoveEventInterval) {
      s.last_move_pos = state->position;
      s.last_move_at = now;
      moved = clone_player_session(s);
    }
    if (!was_in_vehicle && in_vehicle) {
      entered = clone_player_session(s);
      entered_model = s.veh_model;
    }
    if (dead && !was_dead) died = clone_player_session(s);
  }

  // The other players get the state before scripts hear of it, and the actions of all three events
  // are applied together at the end.
  broadcast_player_states(server, id, state->position, state->kind == tvcp::kKindPlayerState, encoded, now);

  if (moved) lua::emit_player_move(server.runtime, *moved);
  if (entered) lua::emit_vehicle_enter(server.runtime, *entered, entered_model);
  if (died) lua::emit_player_death(server.runtime, *died);
  apply_script_actions(server);
}

// ---- TVCP kind 4: game messages --------------------------------------------

void dispatch_game_message(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  const Sender sender = refresh_sender(server, id, now);
  if (!sender.found || !sender.logged_in) return;
  auto message = tvcp::decode_game_message(d);
  if (!message) return;
  const bool privileged = sender.admin || is_authority(server, id);

  // Left empty, it selects the general encoding after the switch. A case that fills it must put in
  // the sender id itself, as those below do with id.
  wire::Bytes out;
  switch (message->inner_kind()) {
    case tvcp::PlayerDamage::kNumber: {
      auto& m = std::get<tvcp::PlayerDamage>(message->body);
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // amounts; a plain amount <= 0 test would let NaN through.
      if (m.target_id == 0 || !server.config.friendly_fire || !(m.amount > 0.0f)) return;
      const float amount = m.amount > kMaxDamage ? kMaxDamage : m.amount;
      // The extra value is read from the raw datagram, not from the decoded message, and becomes 0
      // when it is absent.
      out = tvcp::encode_game_message_5(id, m.target_id, amount, m.c, m.d, m.e ? 1 : 0,
                                        tvcp::read_game_message_5_extra(d).value_or(0));
      break;
    }
    case tvcp::InnerKind7::kNumber:
      // Admins only: being the world-sync authority is not enough here, unlike for the kinds
      // grouped further down.
      if (!sender.admin) return;
      break;
    case tvcp::InnerKind8::kNumber: {
      auto& m = std::get<tvcp::InnerKind8>(message->body);
      out = tvcp::encode_game_message_8(id, m.id, m.b, m.c, m.d ? 1 : 0,
                                        tvcp::read_game_message_8_extra(d).value_or(0));
      break;
    }
    case tvcp::InnerKind9::kNumber:
    case tvcp::InnerKind10::kNumber:
    case tvcp::InnerKind12::kNumber:
    case tvcp::InnerKind16::kNumber:
      if (!privileged) return;
      break;
    case tvcp::InnerKind11::kNumber: {
      if (!privileged) return;
      // A datagram in the long form is rebuilt with its additional values; otherwise out stays
      // empty and the general encoding is used.
      if (auto long_form = tvcp::read_game_message_11_long(d)) {
        auto& m = std::get<tvcp::InnerKind11>(message->body);
        out = tvcp::encode_game_message_11(id, m.id, m.b, long_form->c, long_form->d, long_form->e);
      }
      break;
    }
    case tvcp::PeerText::kNumber:
      // The name shown with a peer's text is the sender's own.
      std::get<tvcp::PeerText>(message->body).name = session_name(server, id);
      break;
    case tvcp::Notice::kNumber:
    case tvcp::Teleport::kNumber:
    case tvcp::WorldTime::kNumber:
    case tvcp::SpawnVehicle::kNumber:
    case tvcp::MoneyUpdate::kNumber:
    case tvcp::PermissionsUpdate::kNumber:
    case tvcp::InnerKind29::kNumber:
      return;  // only the server sends these
    default:
      break;
  }
  // On this path the claimed sender is replaced by the session's own id before encoding.
  if (out.empty()) {
    message->sender_id = id;
    out = tvcp::encode_game_message(*message);
  }
  relay_to_others(server, id, out);
}

// ---- TVCP kind 5: world-sync data ------------------------------------------

void dispatch_world_sync(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  // Only the current authority's data passes. It is relayed byte for byte, without being decoded
  // and encoded again.
  const Sender sender = refresh_sender(server, id, now);
  if (!sender.found || !sender.logged_in || !is_authority(server, id)) return;
  if (!tvcp::is_world_sync_data(d)) return;
  relay_to_others(server, id, d);
}

// ---- TVCP kind 6 -----------------------------------------------------------

void dispatch_kind6(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  auto message = tvcp::decode_kind6_message(d);
  if (!message) return;
  message->sender_id = id;
  const std::uint8_t sub_kind = message->sub_kind();
  const wire::Bytes out = tvcp::encode_kind6_relay(*message, tvcp::read_kind6_relay_byte(d));
  {
    std::lock_guard lock(server.state->mutex);
    auto& sessions = server.state->state.sessions;
    if (auto it = sessions.find(id); it != sessions.end()) {
      it->second.last_seen = now;
      // The cache keeps the bytes as relayed, with the sender id already set. Sub-kind 1 goes to
      // slot 0, and a newer message replaces the one before it of the same sub-kind.
      it->second.kind6_cache[sub_kind - 1] = out;
    }
  }
  relay_to_others(server, id, out);
}

// ---- TVCP kind 7 -----------------------------------------------------------

void dispatch_kind7(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  const Sender sender = refresh_sender(server, id, now);
  if (!sender.found || !sender.logged_in) return;
  auto message = tvcp::decode_kind7_message(d);
  if (!message) return;
  const std::uint8_t sub_kind = message->sub_kind();
  // Sub-kinds 2, 3 and 5 are open to any logged-in player; the rest need an admin or the
  // authority.
  const bool open = sub_kind == 2 || sub_kind == 3 || sub_kind == 5;
  if (!open && !(sender.admin || is_authority(server, id))) return;
  message->sender_id = id;
  relay_to_others(server, id, tvcp::encode_kind7_message(*message));
}

// ---- TVCP kind 8 -----------------------------------------------------------

void dispatch_kind8(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  const Sender sender = refresh_sender(server, id, now);
  if (!sender.found || !sender.logged_in) return;
  auto message = tvcp::decode_kind8_message(d);
  if (!message) return;
  const bool privileged = sender.admin || is_authority(server, id);
  switch (message->sub_kind()) {
    case 3:
      break;
    case tvcp::Kind8TokenUpdate::kNumber: {
      const auto& token = std::get<tvcp::Kind8TokenUpdate>(message->body);
      // An admin or the authority sets the token directly, whoever holds it. An inactive token
      // clears the holder to 0.
      if (privileged) {
        server.kind8_token_active = token.active;
        server.kind8_token_holder = token.active ? token.holder_id : 0;
        break;
      }
      // Anyone else may only hand on a token they hold, to another session that exists. With
      // holder 4, a message from session 4 naming 7 makes 7 the holder, while the same message
      // from session 5 is dropped.
      if (!token.active || !server.kind8_token_active || token.holder_id == 0 || token.holder_id == id ||
          server.kind8_token_holder != id)
        return;
      // The lock is moved into is_session_id, so it must not be used here after the call.
      std::unique_lock lock(server.state->mutex);
      if (!is_session_id(std::move(lock), server.state->state, token.holder_id)) return;
      server.kind8_token_holder = token.holder_id;
      break;
    }
    default:
      if (!privileged) return;
      break;
  }
  message->sender_id = id;
  relay_to_others(server, id, tvcp::encode_kind8_message(*message));
}

// ---- TVCP kind 9: chat -----------------------------------------------------

// The words of a command line after its "/", split at runs of white space.
std::vector<std::string> split_words(std::string_view rest) {
  // Walks by code point, so white space of several bytes also separates words. "give  Ann 50"
  // yields "give", "Ann" and "50": at the second space no word is open, so no empty one is added.
  std::vector<std::string> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size();) {
    char32_t cp;
    const std::size_t n = text::decode_one(rest, i, cp);
    if (text::is_white_space(cp)) {
      if (start != std::string_view::npos) words.emplace_back(rest.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // The last word has no white space after it to close it.
  if (start != std::string_view::npos) words.emplace_back(rest.substr(start));
  return words;
}

// The order of the checks matters: account commands come first because players who are not logged
// in need them, then the login gate, then script commands or ordinary chat.
void dispatch_chat(UdpServer& server, const platform::SocketAddr& from, std::uint32_t id, wire::ByteView d,
                   Instant now) {
  auto chat = tvcp::decode_chat_message(d);
  if (!chat) return;
  PlayerSession copy;
  {
    std::lock_guard lock(server.state->mutex);
    auto& sessions = server.state->state.sessions;
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    it->second.last_seen = now;
    copy = clone_player_session(it->second);
  }

  const std::string_view line = text::trim(chat->text);
  if (!line.empty() && line.front() == '/') {
    std::vector<std::string> words = split_words(line.substr(1));
    // A lone "/" gives an empty command word and no arguments. The word is moved out and its slot
    // erased, so words then holds the arguments alone.
    const std::string word = words.empty() ? std::string() : std::move(words.front());
    if (!words.empty()) words.erase(words.begin());
    const std::string folded = text::ascii_lower(word);
    // Matched without regard to case, so "/Login" works too. Returning from here keeps the
    // password away from script commands and the relay. When accounts are not required, both words
    // go to the scripts like any other command.
    if (server.config.require_account_auth && (folded == "register" || folded == "login")) {
      const std::string_view password = words.empty() ? std::string_view() : std::string_view(words.front());
      if (folded == "register") {
        handle_register_command(server, from, id, copy, password);
      } else {
        handle_login_command(server, from, id, copy, password);
      }
      return;
    }
    if (!copy.logged_in) {
      send_server_chat(server, from, kGateCommandReply);
      return;
    }
    // Scripts get the word as typed, not the lower-case form.
    if (!lua::run_script_command(server.runtime, copy, word, words))
      send_server_chat(server, from, cat("Unknown command '/", word, "'. Type /help for commands."));
    apply_script_actions(server);
    return;
  }

  if (!copy.logged_in) {
    send_server_chat(server, from, kGateChatReply);
    return;
  }
  // The result decides whether the line is relayed, but actions are applied either way. Scripts
  // see the trimmed line, while the relayed message keeps its text as sent.
  const bool relay = lua::emit_chat_message(server.runtime, copy, line);
  apply_script_actions(server);
  if (!relay) return;
  chat->sender_id = id;
  chat->sender_name = copy.display_name;
  // A player's line never passes for one of the server's own.
  chat->chat_flags = static_cast<std::uint8_t>(chat->chat_flags & ~tvcp::kChatFlagsServer);
  relay_to_others(server, id, tvcp::encode_chat_message(*chat));
}

// ---- TVCP kind 10: kill feed -----------------------------------------------

void dispatch_kill_feed(UdpServer& server, std::uint32_t id, wire::ByteView d, Instant now) {
  const Sender sender = refresh_sender(server, id, now);
  if (!sender.found || !sender.logged_in) return;
  auto feed = tvcp::decode_kill_feed(d);
  if (!feed) return;
  // The sender must be one of the two parties. If session 5 reports player 3 and target 8, the
  // entry goes out with player 5 under the name of session 5, and target 8 unchanged.
  if (feed->player_id != id && feed->target_id != id) {
    feed->player_id = id;
    feed->player_name = session_name(server, id);
  }
  relay_to_others(server, id, tvcp::encode_kill_feed(*feed));
}

// A datagram of a session's kind past its relay cap, or a chat line past the
// session's chat rate, is dropped here, before anything but the header has
// been read.
bool within_rates(UdpServer& server, std::uint32_t id, std::uint8_t kind, Instant now) {
  // A session without a rate entry is not limited.
  auto it = server.session_rates.find(id);
  if (it == server.session_rates.end()) return true;
  // Each kind has its own cap, indexed from the first kind. Chat must pass its own rate as well; a
  // line dropped at the relay cap leaves that rate untouched.
  if (!it->second.relay[kind - tvcp::kKindFirst].take(kRelayRatePerKind, now)) return false;
  return kind != tvcp::kKindChat || it->second.chat.take(kChatRate, now);
}

// A datagram of the session from the address of a waiting join: the address
// receives, and the join goes on. True when the address now has a session.
bool prove_address(UdpServer& server, const platform::SocketAddr& from, std::uint8_t kind, Instant now) {
  if (kind == tvcp::kKindLeave) {
    server.unproven_joins.erase(from);  // it never was a session
    return false;
  }
  auto proven = complete_unproven_join(server, from, now);
  if (!proven) return false;
  if (auto* rejected = std::get_if<JoinRejected>(&proven->outcome)) {
    send_proven_refusal(server, from, rejected->text, proven->asked_by_request);
    return false;
  }
  return true;
}

// Finds the session by address, finishing a waiting join first, and hands the message to the
// handler for its kind.
void dispatch_client_message(UdpServer& server, const platform::SocketAddr& from, const wire::Header& header,
                             wire::ByteView d, Instant now) {
  const std::optional<std::uint8_t> client_kind = tvcp::client_kind(header);
  if (!client_kind) return;
  const std::uint8_t kind = *client_kind;
  auto id = session_of(server, from);
  if (!id && server.unproven_joins.contains(from)) {
    if (!prove_address(server, from, kind, now)) return;
    // Looked up again because completing the join is what gave the address its session. The same
    // datagram then carries on as that session's first message.
    id = session_of(server, from);
  }
  // A leave is exempt, so a player who has used up the caps can still end the session.
  if (id && kind != tvcp::kKindLeave && !within_rates(server, *id, kind, now)) return;
  // Must come before the check for a missing session, since a state from an unknown address is an
  // implicit join.
  if (kind == tvcp::kKindPlayerState || kind == tvcp::kKindPlayerStateRoutine) {
    dispatch_player_state(server, from, id, d, now);
    return;
  }
  if (!id) return;
  switch (kind) {
    case tvcp::kKindLeave:
      (void)disconnect_player(server, *id, kReasonLeft, false);
      apply_script_actions(server);
      break;
    case tvcp::kKindGameMessage:
      dispatch_game_message(server, *id, d, now);
      break;
    case tvcp::kKindWorldSyncData:
      dispatch_world_sync(server, *id, d, now);
      break;
    case tvcp::kKind6:
      dispatch_kind6(server, *id, d, now);
      break;
    case tvcp::kKind7:
      dispatch_kind7(server, *id, d, now);
      break;
    case tvcp::kKind8:
      dispatch_kind8(server, *id, d, now);
      break;
    case tvcp::kKindChat:
      dispatch_chat(server, from, *id, d, now);
      break;
    case tvcp::kKindKillFeed:
      dispatch_kill_feed(server, *id, d, now);
      break;
    default:
      break;
  }
}

}  // namespace

// A datagram without a readable header or with an unknown magic is dropped. The decoders get the
// whole datagram, header included.
void dispatch_datagram(UdpServer& server, const platform::SocketAddr& from, wire::ByteView datagram,
                       Instant now) {
  auto header = wire::read_header(datagram);
  if (!header) return;
  if (header->magic == wire::kMagicTvsa) {
    dispatch_join_request(server, from, datagram, now);
  } else if (header->magic == wire::kMagicTvrl) {
    dispatch_relay_message(server, from, datagram);
  } else if (header->magic == wire::kMagicTvcp) {
    dispatch_client_message(server, from, *header, datagram, now);
  }
}

}  // namespace tovrik
