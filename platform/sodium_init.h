// libsodium must be initialised once per process before its first use; both
// programs do it through this one call.
#pragma once

namespace tovrik::platform {

// Initialises libsodium on the first call (thread-safe; later calls return at
// once). Without a working random source nothing secure can be made, so a
// failure stops the program.
void init_sodium_once();

}  // namespace tovrik::platform
