// Threads of both programs: every thread starts through start_thread, so a
// thread the system refuses (too many processes, no memory) is an error the
// caller handles, never an exception that ends the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "proto/error.h"

namespace tovrik::platform {
// Names the calling thread. Linux keeps at most 15 bytes of a name, so longer
// names are passed cut to their first 15 bytes ("tovrik-server-udp" shows as
// "tovrik-server-u").
void set_current_thread_name(std::string_view name);

// Starts `body` on a new thread, named `name` unless that is empty. The error
// is the system's reason, under "starting thread {name}".
Result<std::thread> start_thread(std::string name, std::function<void()> body);
}  // namespace tovrik::platform
