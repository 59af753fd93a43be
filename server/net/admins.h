// Who counts as an admin: a stored "admin" role, or an entry of the
// configured admin list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/state.h"

namespace tovrik {

struct UdpServer;

// True when the role is "admin", ignoring ASCII case.
bool is_admin_role(std::string_view role);

// True when an entry of `admins` names the player. A persistent UID is
// matched by UID only; a name entry counts only for a player known by a
// fallback identity ("name_…", "peer_…") or without any UID. Comparisons
// ignore ASCII case; entries and inputs are trimmed.
bool is_admin_listed(const std::vector<std::string>& admins, std::string_view player_uid,
                     std::string_view display_name);

// The admin-role step of a join: a listed admin (matched with the name the
// session was admitted with) gets the stored role "admin". A role the
// database does not take is reported; the session keeps it for the run all
// the same. Admission takes this step for an unlocked session, the account
// gate once a locked one has logged in. The caller holds the lock.
void give_listed_admin_role(const std::vector<std::string>& admins, ServerState& state, PlayerSession& session);

// The admin gate for a live session: its role or the admin list, matched with
// the name the session was admitted with. A session that has not passed the
// account gate is no admin.
bool session_is_admin(const UdpServer& server, const PlayerSession& session);

}  // namespace tovrik
