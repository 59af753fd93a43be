#include "server/net/autosave.h"

#include <mutex>
#include <vector>

#include "server/console.h"

namespace tovrik {

PlayerRecord build_player_save(const PlayerSession& s) {
  PlayerRecord r;
  r.player_uid = s.player_uid;
  r.display_name = s.display_name;
  r.role = s.role;
  r.outfit_json = s.outfit_json;
  r.kv_json = s.kv_json;
  r.first_seen = s.first_seen;
  r.cash = s.cash;
  r.bank = s.bank;
  r.xp = s.xp;
  r.level = s.level;
  r.model_hash = s.model_hash;
  r.last_x = s.x;
  r.last_y = s.y;
  r.last_z = s.z;
  r.last_heading = s.heading;
  r.last_seen = unix_seconds_now();
  r.ban_reason.clear();
  r.banned = false;
  return r;
}

void autosave_players(const ServerStateHandle& handle) {
  std::lock_guard lock(handle->mutex);
  auto& st = handle->state;
  std::vector<PlayerRecord> records;
  for (const auto& [id, session] : st.sessions)
    if (session.logged_in) records.push_back(build_player_save(session));
  if (records.empty()) return;
  auto saved = save_players_batch(st.database, records);
  if (!saved) {
    std::string line = "[db] autosave failed: " + saved.error().display();
    write_out_line(line);
    push_history(st, std::move(line));
  }
}

}  // namespace tovrik
