// Saving connected players back into their rows (each as build_player_save
// makes it).
#pragma once

#include "server/db/players.h"
#include "server/state.h"

namespace tovrik {

// Saves every logged-in session in one transaction. A failure prints
// "[db] autosave failed: {e}" (outermost message) and keeps it in the history.
void autosave_players(const ServerStateHandle& state);

}  // namespace tovrik
