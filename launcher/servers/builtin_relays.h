// The launcher's three built-in master relays (proto/master_relays.h, shared
// with the server's defaults), queried first on every refresh and listed by
// default in the Host tab's relay list.
#pragma once

#include "proto/master_relays.h"

namespace tovrik::launcher {

using BuiltinRelay = BuiltinMasterRelay;
inline constexpr const auto& kBuiltinRelays = kBuiltinMasterRelays;

}  // namespace tovrik::launcher
