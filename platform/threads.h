#pragma once

#include <string_view>

namespace tovrik::platform {
// Names the calling thread. Linux keeps at most 15 bytes of a name, so longer
// names are passed cut to their first 15 bytes ("tovrik-server-udp" shows as
// "tovrik-server-u").
void set_current_thread_name(std::string_view name);
}  // namespace tovrik::platform
