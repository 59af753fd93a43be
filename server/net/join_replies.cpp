#include "server/net/join_replies.h"

#include "proto/admission.h"
#include "server/net/admission.h"
#include "server/net/server_messages.h"

namespace tovrik {
namespace {

// Notes a reply to `to` now; false when it had one less than a second ago,
// or when no record of it can be kept (an address that cannot be
// remembered cannot be held to the limit, so it is not answered).
bool note_reply(UdpServer& server, const platform::SocketAddr& to, Instant now) {
  Instant* last = server.last_replies.find_or_add(to, [now](const Instant& t) { return now - t >= kRepliesApart; });
  if (last == nullptr) return false;
  if (*last != Instant{} && now - *last < kRepliesApart) return false;
  *last = now;
  return true;
}

wire::Bytes accepting_reply(const UdpServer& server, std::uint32_t session_id) {
  tvsa::JoinReply reply;
  reply.status = tvsa::kStatusAdmitted;
  reply.session_id = session_id;
  reply.max_players = server.config.max_players;
  reply.text = "Connected to " + server.config.name;
  return tvsa::encode_join_reply(reply, join_capabilities(server.config));
}

}  // namespace

bool take_admission_token(UdpServer& server, const std::string& ip, Instant now) {
  AddressBudget* budget =
      server.admission_budgets.find_or_add(ip, [now](const AddressBudget& b) { return b.forgettable(now); });
  return budget != nullptr && budget->admission.take(kAdmissionBudget, now);
}

void send_accepting_reply(UdpServer& server, const platform::SocketAddr& to, std::uint32_t session_id, Instant now) {
  (void)note_reply(server, to, now);
  (void)server.socket.send_to(accepting_reply(server, session_id), to);
}

void send_accepting_reply_again(UdpServer& server, const platform::SocketAddr& to, std::uint32_t session_id,
                                Instant now) {
  if (note_reply(server, to, now)) (void)server.socket.send_to(accepting_reply(server, session_id), to);
}

void send_refusal(UdpServer& server, const platform::SocketAddr& to, std::string_view text, AdmissionToken token,
                  bool with_notice, Instant now) {
  if (!note_reply(server, to, now)) return;
  const std::string ip = ip_text(to);
  if (token == AdmissionToken::not_asked)
    token = take_admission_token(server, ip, now) ? AdmissionToken::taken : AdmissionToken::refused;
  if (token == AdmissionToken::taken) {
    send_proven_refusal(server, to, text, with_notice);
    return;
  }
  // Beyond the budget: the bare reply, once a second for the whole address.
  AddressBudget* budget = server.admission_budgets.find(ip);
  if (budget == nullptr || now - budget->last_bare_refusal < kRepliesApart) return;
  budget->last_bare_refusal = now;
  (void)server.socket.send_to(encode_refusal(server.config.max_players, text), to);
}

void send_proven_refusal(UdpServer& server, const platform::SocketAddr& to, std::string_view text,
                         bool with_notice) {
  (void)server.socket.send_to(encode_refusal(server.config.max_players, text), to);
  if (with_notice) (void)server.socket.send_to(encode_notice("Connection Rejected", text), to);
}

}  // namespace tovrik
