// Saving connected players back into their rows.
#pragma once

#include "server/db/players.h"
#include "server/state.h"

namespace tovrik {

// The row a session is saved as: its texts, money, progress and model, its
// position widened, last_seen = now; no ban.
PlayerRecord build_player_save(const PlayerSession& session);

// Saves every logged-in session in one transaction. A failure prints
// "[db] autosave failed: {e}" (outermost message) and keeps it in the history.
void autosave_players(const ServerStateHandle& state);

}  // namespace tovrik
