/*
 * Runs sodium_init in the initialiser of a function-local static, which C++ executes once even
 * when several threads arrive together.
 */
#include "platform/sodium_init.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace tovrik::platform {

void init_sodium_once() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace tovrik::platform
