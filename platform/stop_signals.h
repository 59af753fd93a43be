// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT), taken by a
// thread of their own so that the program can end the way closing its window
// does, instead of at whatever point the signal found it.
#pragma once

#include <functional>
#include <thread>

#include "proto/error.h"

namespace tovrik::platform {

// Blocks the stop signals in the calling thread. Called first thing in main,
// before any other thread starts, so that every thread inherits the block and
// only the watcher below takes them. Children start with nothing blocked.
void block_stop_signals();

// Starts the thread that waits for the stop signals: the first one calls
// `on_stop` with its number (on that thread); a second one ends the program
// at once with exit code 128 plus its number, for a program that no longer
// gets to its end. The thread never returns: it is meant to be detached.
Result<std::thread> watch_stop_signals(std::function<void(int)> on_stop);

}  // namespace tovrik::platform
