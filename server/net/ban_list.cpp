/*
 * Fills the in-memory ban maps under the state lock with one query for IPs and one for UIDs, so a
 * failure of one still leaves the other's entries loaded.
 */
#include "server/net/ban_list.h"

#include <mutex>

#include "server/db/bans.h"
#include "server/log.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

void fill(std::unordered_map<std::string, std::string>& into, Result<std::vector<StoredBan>> stored,
          ServerState& st) {
  if (!stored) {
    log_line_locked(st, cat("[db] ", stored.error().chain(), " (checked when each join goes on)"));
    return;
  }
  // A key that is already present takes the later reason.
  for (auto& [key, reason] : *stored) into.insert_or_assign(std::move(key), std::move(reason));
}

}  // namespace

void load_ban_list(UdpServer& server) {
  std::lock_guard lock(server.state->mutex);
  ServerState& st = server.state->state;
  fill(server.bans.ips, list_ip_bans(st.database), st);
  fill(server.bans.uids, list_player_bans(st.database), st);
}

}  // namespace tovrik
