// libsodium must be initialised once before its first use.
#pragma once

namespace tovrik::launcher {

// Initialises libsodium on the first call (thread-safe). Without a working
// random source nothing secure can be made, so a failure stops the program.
void init_sodium_once();

}  // namespace tovrik::launcher
