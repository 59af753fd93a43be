/*
 * Decides who is an admin from the session's role and the configured list, where a live session
 * must first have logged in and a listed player can be given the role for storage.
 */
#include "server/net/admins.h"

#include "proto/text.h"
#include "server/db/roles.h"
#include "server/log.h"
#include "server/net/udp_server.h"

namespace tovrik {

using text::equal_ignore_ascii_case;

bool is_admin_role(std::string_view role) { return equal_ignore_ascii_case(role, "admin"); }

bool is_admin_listed(const std::vector<std::string>& admins, std::string_view player_uid,
                     std::string_view display_name) {
  std::string_view uid = text::trim(player_uid);
  std::string_view name = text::trim(display_name);
  // With UID "name_bob" the entry "Bob" matches a player named "bob"; with a persistent UID it
  // does not, since anyone could pick that name.
  bool match_name = uid.empty() || is_fallback_identity(uid);
  for (const auto& raw : admins) {
    std::string_view entry = text::trim(raw);
    if (entry.empty()) continue;
    if (!uid.empty() && equal_ignore_ascii_case(entry, uid)) return true;
    if (match_name && !name.empty() && equal_ignore_ascii_case(entry, name)) return true;
  }
  return false;
}

void give_listed_admin_role(const std::vector<std::string>& admins, ServerState& state, PlayerSession& s) {
  if (!is_admin_listed(admins, s.player_uid, s.admitted_name) || is_admin_role(s.role)) return;
  // Set before the database write, so a failed write still leaves the session an admin.
  s.role = "admin";
  if (auto stored = set_player_role(state.database, s.player_uid, s.role); !stored)
    log_line_locked(state, cat("[db] admin role of player '", s.player_uid, "' not saved: ", stored.error().chain()));
}

bool session_is_admin(const UdpServer& server, const PlayerSession& session) {
  if (!session.logged_in) return false;
  // The admitted name is used because a repeated join request can change display_name.
  return is_admin_role(session.role) ||
         is_admin_listed(server.config.admins, session.player_uid, session.admitted_name);
}

}  // namespace tovrik
