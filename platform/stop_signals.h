// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT), in the two
// ways the programs take them, so that each ends the way it ends on its own
// instead of at whatever point the signal found it: the launcher takes them
// on a thread of their own, the server's console through a descriptor it
// waits on together with its input (console_input.h).
#pragma once

#include <functional>
#include <thread>

#include "proto/error.h"

namespace tovrik::platform {

// ---- The launcher: a watcher thread ------------------------------------------

// Blocks the stop signals in the calling thread. Called first thing in main,
// before any other thread starts, so that every thread inherits the block and
// only the watcher below takes them. Children start with nothing blocked.
void block_stop_signals();

// Starts the thread that waits for the stop signals: the first one calls
// `on_stop` with its number (on that thread); a second one ends the program
// at once with exit code 128 plus its number, for a program that no longer
// gets to its end. The thread never returns: it is meant to be detached.
Result<std::thread> watch_stop_signals(std::function<void(int)> on_stop);

// ---- The server: a descriptor ------------------------------------------------
// The server takes SIGQUIT as well; its core dump comes only with a second
// one, during the shutdown.

// Blocks the server's stop signals in the calling thread, and so in every
// thread it starts later, ignores SIGPIPE, and returns a descriptor that is
// readable while one of them is pending (non-blocking, close-on-exec, open
// until the process ends). Call before any thread starts.
Result<int> open_stop_signal_fd();

// Takes one pending signal from that descriptor; false when none was there.
bool take_stop_signal(int signal_fd);

// Gives the server's stop signals back their default action and unblocks
// them: from now on a further one ends the process at once (with a core dump
// for SIGQUIT).
void let_next_stop_signal_end_process();

}  // namespace tovrik::platform
