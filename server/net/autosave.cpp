#include "server/net/autosave.h"

#include <mutex>
#include <vector>


namespace tovrik {

void autosave_players(const ServerStateHandle& handle) {
  std::lock_guard lock(handle->mutex);
  auto& st = handle->state;
  std::vector<PlayerRecord> records;
  for (const auto& [id, session] : st.sessions)
    if (session.logged_in) records.push_back(build_player_save(session));
  if (records.empty()) return;
  auto saved = save_players_batch(st.database, records);
  if (!saved) log_line_locked(st, "[db] autosave failed: " + saved.error().display());
}

}  // namespace tovrik
